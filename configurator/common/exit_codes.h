// The exit codes of the configurator (zentrix), named once for it and for
// the setup, which runs it and reads them.
#pragma once

// The run did what it was asked: the install is written and verified, or
// the check (-c) found it intact.
inline constexpr int CONFIGURATOR_SUCCESS = 1;
// Every other end: a refused or failed install, an install the check finds
// not intact, a wrong command line, and -h or -V, which install nothing.
inline constexpr int CONFIGURATOR_FAILURE = 0;
