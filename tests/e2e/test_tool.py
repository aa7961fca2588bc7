#!/usr/bin/env python3
"""End-to-end tests of sovrelin-tool: the real executable in a temporary directory,
with real files, a pseudo-terminal or a file as standard output, and, for the round
trips, the real converter.

    test_tool.py --tool build/sovrelin-tool --exe build/sovrelin --completion build/completion/sovrelin-tool
    test_tool.py --tool build/windows/sovrelin-tool.exe --exe build/windows/sovrelin.exe \\
                 --wine /usr/lib/wine/wine64
    test_tool.py ... Threads FromImage.test_colours_two_pictures_and_exact_colours

The cases are in the modules tool_*.py, one for each verb or concern, and share
tool_cases.py; name a class, or a class and a case, to run those alone."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_cases
import tool_command_line
import tool_from_image
import tool_images
import tool_import
import tool_outputs
import tool_preview
from support import wine_environment

CASE_MODULES = [tool_images, tool_command_line, tool_outputs, tool_import, tool_preview, tool_from_image]


def selected_cases(names):
    """Every case, or those of the classes and cases named, whichever module holds them."""
    loader = unittest.defaultTestLoader
    if not names:
        return unittest.TestSuite(loader.loadTestsFromModule(module) for module in CASE_MODULES)
    suite = unittest.TestSuite()
    for name in names:
        holders = [module for module in CASE_MODULES if hasattr(module, name.split(".")[0])]
        if not holders:
            sys.exit(f"test_tool.py: no class of cases is named {name.split('.')[0]}")
        suite.addTests(loader.loadTestsFromName(name, holders[0]))
    return suite


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--completion")
    parser.add_argument("--sanitized", action="store_true", help="the executable runs under sanitizers")
    parser.add_argument("names", nargs="*", help="classes or Class.case to run alone")
    options = parser.parse_args()
    settings = {"TOOL": os.path.abspath(options.tool), "EXE": os.path.abspath(options.exe),
                "COMPLETION": options.completion and os.path.abspath(options.completion),
                "SANITIZED": options.sanitized, "WINE": options.wine, "WINE_ENV": None}
    if options.wine:
        settings["WINE_ENV"] = wine_environment(tempfile.mkdtemp(prefix="sovrelin-tool-wine-"))
        subprocess.run(["wineserver", "-p"], env=settings["WINE_ENV"], check=True)
        subprocess.run([options.wine, "wineboot", "-i"], env=settings["WINE_ENV"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    # Each module took its own copy of the settings when it imported them.
    for module in [tool_cases] + CASE_MODULES:
        for name, value in settings.items():
            setattr(module, name, value)
    try:
        result = unittest.TextTestRunner(verbosity=2).run(selected_cases(options.names))
    finally:
        if options.wine:
            subprocess.run(["wineserver", "-k"], env=settings["WINE_ENV"])
            shutil.rmtree(settings["WINE_ENV"]["HOME"], ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
