// The configurator's three patching steps: they write the loader's sector
// numbers into the boot record, the loader's own blocklist into its start
// sector, and the image's sector table and geometry into the loader.
// Steps return 0 on success and -1 on failure.
#pragma once

int configure_stage1(const char* stage1_path, int first_sector);
int configure_stage2(const char* stage2_path, const char* blocklist);
int clear_auto_removal_flag(const char* stage2_path);
int configure_disk_image(const char* stage2_path, const char* image_path, const char* blocklist);
int patch_disk_geometry(const char* image_path, const char* stage2_path);
int patch_file(const char* path, long offset, int length, const unsigned char* bytes);
