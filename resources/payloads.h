// The three payloads the setup program carries as raw-data resources and
// writes out at every install, named once for the resource script and the
// code: the configurator, the boot record (the ".bin" file) and the loader
// (the ".dsk" file). The resources are looked up by name.
#pragma once

#define PAYLOAD_CONFIGURATOR ZENTRIX
#define PAYLOAD_BOOT_RECORD VLOADER
#define PAYLOAD_LOADER VVEDADE

#ifndef RC_INVOKED
// PAYLOAD_NAME(PAYLOAD_LOADER): the payload's resource name as a wide string.
#define PAYLOAD_TEXT_(id) #id
#define PAYLOAD_TEXT(id) PAYLOAD_TEXT_(id)
#define PAYLOAD_WIDE_(text) L##text
#define PAYLOAD_WIDE(text) PAYLOAD_WIDE_(text)
#define PAYLOAD_NAME(id) PAYLOAD_WIDE(PAYLOAD_TEXT(id))
#endif
