#include "tool/base/interrupt_cleanup.h"

namespace sovrelin::tool {

namespace {

// The tool's stages that have begun and not ended; the first catches the
// interrupts for all of them.
int OpenStages = 0;

}  // namespace

InterruptCleanup::InterruptCleanup(void (*cleanup)()) : Stage(cleanup, OpenStages++ == 0) {}

InterruptCleanup::~InterruptCleanup() { --OpenStages; }

}  // namespace sovrelin::tool
