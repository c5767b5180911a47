// check_loader: the file given as the loader is the loader this build made,
// not an image or a boot record named in its place. The fields the steps
// patch lie between these signatures, so a file that carries all of them at
// their places and has the loader's size has the fields where they belong.
#include <cstring>

#include "configure_steps.h"
#include "layout.h"

namespace {

struct Signature {
    std::size_t at;
    const char* text;
};

constexpr Signature signatures[] = {
    {layout::IMAGE_HEADER, layout::IMAGE_HEADER_SIGNATURE},
    {layout::RESIDENT_PART, layout::RESIDENT_SIGNATURE},
    {layout::BACKUP_MBR_SIGNATURE_AT, layout::BACKUP_MBR_SIGNATURE},
};

}  // namespace

bool check_loader(const FileBytes& loader, const std::string& name, Report& report) {
    if (loader.size() != layout::LOADER_SIZE) {
        report.out("the loader %s is %llu bytes, not the %u bytes of this loader\n", name.c_str(),
                   static_cast<unsigned long long>(loader.size()), static_cast<unsigned>(layout::LOADER_SIZE));
        return false;
    }
    for (const Signature& s : signatures) {
        if (std::memcmp(loader.data() + s.at, s.text, std::strlen(s.text)) != 0) {
            report.out("the loader %s does not carry its signature \"%s\" at 0x%x\n", name.c_str(), s.text,
                       static_cast<unsigned>(s.at));
            return false;
        }
    }
    return true;
}
