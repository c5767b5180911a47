# The boot code's rooms under boot/, in the order of the boot chain: the boot
# records, the loader's loading phase, the part that stays resident. NASM
# searches them all and the message check reads them all; the diagnostic
# images (boot/diagnostic) are programs of their own, outside both.
set(QUORVEX_BOOT_ROOMS record loader resident)

# quorvex_boot_sources(<var> <boot folder>) -> <var> = every .asm and .inc in
# the rooms of that folder (empty when it has none).
function(quorvex_boot_sources var boot)
  set(found "")
  foreach(room IN LISTS QUORVEX_BOOT_ROOMS)
    file(GLOB in_room ${boot}/${room}/*.inc ${boot}/${room}/*.asm)
    list(APPEND found ${in_room})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
