// Shared pieces of the script-host tests: a fixture with an open VM, running script
// text, reading root values and capturing what the VM prints to the log.
#pragma once
#include <gtest/gtest.h>

#include "script_env.h"
#include "squirrel/sqbind.h"

namespace sqtest {

using qmscript::captured;
using qmscript::global;
using qmscript::run;
using qmscript::VmTest;

}  // namespace sqtest
