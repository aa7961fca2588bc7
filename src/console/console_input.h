// Standard input: the one line that WaitForEnter reads and discards, taken in
// blocks of up to 128 bytes.
#pragma once

namespace sovrelin {

// Reads and discards one line of standard input; writes nothing and hands no
// pending output over first. Ends with the status test.
void WaitForEnter();
// Puts the channel back in its state at process start: closed, nothing buffered.
void ResetConsoleInput();

}  // namespace sovrelin
