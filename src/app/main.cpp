// The converter's entry point: the process frame around one conversion run.

#include "app/conversion_run.h"
#include "console/process.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    sovrelin::platform::StartProcess(argc, argv);
    sovrelin::RunProcess(sovrelin::ConversionRun);
}
