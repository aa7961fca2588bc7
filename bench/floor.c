/* The floor for the whole-run benchmark: exactly the system calls a conversion
 * must make, and nothing else. Byte-at-a-time template (position and size
 * before each read) and image, the palette and the console in blocks of 128.
 *
 *   floor PALETTE CONSOLE-BYTES
 *
 * Run it where vexa.bin lies; it writes vexapal.bin, CONSOLE-BYTES bytes to
 * standard output, and reads one block of standard input. */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    static unsigned char image[1024];
    unsigned char block[128] = {0};
    size_t console = (size_t)strtoul(argv[2], NULL, 10);
    size_t i = 0;
    struct stat info;

    int template_file = open("vexa.bin", O_RDWR);
    if (template_file < 0) {
        return 1;
    }
    for (i = 0; i < 255; ++i) {
        off_t at = lseek(template_file, 0, SEEK_CUR);
        if (fstat(template_file, &info) != 0 || at >= info.st_size || read(template_file, image + i, 1) != 1) {
            break;
        }
    }
    close(template_file);

    int palette = open(argv[1], O_RDONLY);
    if (palette < 0) {
        return 1;
    }
    while (read(palette, block, sizeof block) > 0) {
    }
    close(palette);

    int output = open("vexapal.bin", O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (output < 0) {
        return 1;
    }
    for (i = 0; i < sizeof image; ++i) {
        if (write(output, image + i, 1) != 1) {
            return 1;
        }
    }
    close(output);

    while (console > 0) {
        size_t size = console < sizeof block ? console : sizeof block;
        if (write(STDOUT_FILENO, block, size) != (ssize_t)size) {
            return 1;
        }
        console -= size;
    }
    return read(STDIN_FILENO, block, sizeof block) < 0;
}
