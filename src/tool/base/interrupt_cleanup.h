// A cleanup of the tool's that runs when a failure leaves its stage and when
// the interrupt key or a termination signal ends the process meanwhile: the
// converter's stage cleanup, with the interrupts caught by the outermost of
// such stages alone, so that one inside another (a file written while the
// progress line shows) never catches them over the outer's catch.
#pragma once

#include "console/process.h"

namespace sovrelin::tool {

struct InterruptCleanup {
    explicit InterruptCleanup(void (*cleanup)());
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup(InterruptCleanup&&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(InterruptCleanup&&) = delete;
    ~InterruptCleanup();
    // On the stages' chain from its start to its end: an interrupt caught by
    // an outer stage runs it too, innermost first.
    StageCleanup Stage;
};

}  // namespace sovrelin::tool
