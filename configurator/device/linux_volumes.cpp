// Volumes and disks on Linux. The mount point plays the part of a drive
// letter: a path belongs to the volume mounted at its longest mount point,
// and the block device mounted there is the volume. sysfs tells where that
// volume lies on its disk: a partition's "start", or for a loop device its
// offset, the file behind the loop being the whole disk (a disk image
// partition made a block device with losetup -o ... --sizelimit ...).
//
// BIOS disk numbers (hdN): N is the index in the disk list. The settings'
// disk list (ZENTRIX_DISKS, read by the front end: paths separated by
// colons, block devices or disk image files) sets that list, the way a
// device map tells a boot loader which disk the BIOS calls
// what. Without it the list is the system's whole disks in name order (loop,
// RAM and compressed-RAM devices left out), then the files behind the loop
// devices in loop number order, each disk once.
#include "linux_volumes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "device_session.h"
#include "disk_units.h"

namespace {

std::string read_attribute(const std::string& path) {
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

bool read_number(const std::string& path, std::int64_t& value) {
    const std::string text = read_attribute(path);
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string sysfs_of(dev_t rdev) {
    return "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
}

// The disk behind a whole block device's sysfs folder, and the bytes that a
// loop offset adds in front of it.
bool whole_disk(const std::string& sysdir, DiskKey& key, std::int64_t& offset) {
    offset = 0;
    const std::string backing = read_attribute(sysdir + "/loop/backing_file");
    if (!backing.empty()) {
        struct stat st;
        if (::stat(backing.c_str(), &st) != 0) return false;
        std::int64_t loop_offset = 0;
        read_number(sysdir + "/loop/offset", loop_offset);
        offset = loop_offset;
        key = {true, st.st_dev, st.st_ino};
        return true;
    }
    const std::string dev = read_attribute(sysdir + "/dev");
    unsigned maj = 0, min = 0;
    if (std::sscanf(dev.c_str(), "%u:%u", &maj, &min) != 2) return false;
    key = {false, makedev(maj, min), 0};
    return true;
}

// mountinfo writes blanks and some other bytes as \ooo.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The real path of `path`; for a file that does not exist yet, its folder's
// real path and its name. A path found once is kept for the run: a run
// asks for the same few paths many times, and on a FUSE driver each
// resolving looks the path up anew (slow in a large folder).
std::string real_path(const char* path) {
    static std::map<std::string, std::string> found;
    if (const auto known = found.find(path); known != found.end()) return known->second;
    char buffer[PATH_MAX];
    if (::realpath(path, buffer) != nullptr) return found[path] = buffer;
    std::string text = path;
    const std::size_t slash = text.rfind('/');
    if (slash != std::string::npos && slash > 0 && ::realpath(text.substr(0, slash).c_str(), buffer) != nullptr)
        return std::string(buffer) + text.substr(slash);
    return text;
}

// Whether `mount_point` is `path` or a folder above it.
bool holds(const std::string& mount_point, const std::string& path) {
    if (mount_point == "/") return true;
    return path.compare(0, mount_point.size(), mount_point) == 0 &&
           (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

bool volume_info(dev_t rdev, VolumeInfo& info) {
    const std::string sysdir = sysfs_of(rdev);
    std::int64_t sectors = 0;
    if (!read_number(sysdir + "/size", sectors)) return false;
    info.length = sectors * SECTOR_BYTES;
    std::int64_t start = 0;
    std::string whole = sysdir;
    if (exists(sysdir + "/partition")) {
        if (!read_number(sysdir + "/start", start)) return false;
        char buffer[PATH_MAX];
        if (::realpath(sysdir.c_str(), buffer) == nullptr) return false;
        whole = std::string(buffer) + "/..";
    }
    std::int64_t offset = 0;
    if (!whole_disk(whole, info.disk, offset)) return false;
    info.start = start * SECTOR_BYTES + offset;
    return true;
}

bool disk_key_of(const std::string& path, DiskKey& key) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISBLK(st.st_mode)) {
        std::int64_t offset = 0;
        return whole_disk(sysfs_of(st.st_rdev), key, offset);
    }
    key = {true, st.st_dev, st.st_ino};
    return true;
}

std::vector<std::string> disk_list() {
    std::vector<std::string> disks;
    if (const std::optional<std::string>& map = device_settings().disk_list; map.has_value()) {
        std::stringstream in(*map);
        std::string item;
        while (std::getline(in, item, ':'))
            if (!item.empty()) disks.push_back(item);
        return disks;
    }

    std::vector<std::string> whole, loops;
    if (DIR* dir = ::opendir("/sys/block"); dir != nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] == '.') continue;
            if (name.rfind("loop", 0) == 0) loops.push_back(name);
            else if (name.rfind("ram", 0) != 0 && name.rfind("zram", 0) != 0) whole.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(whole.begin(), whole.end());
    std::sort(loops.begin(), loops.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 4) < std::atoi(b.c_str() + 4);
    });
    std::vector<DiskKey> seen;
    auto add = [&](const std::string& path) {
        DiskKey key;
        if (!disk_key_of(path, key) || std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(key);
        disks.push_back(path);
    };
    for (const auto& name : whole) add("/dev/" + name);
    for (const auto& name : loops) {
        const std::string backing = read_attribute("/sys/block/" + name + "/loop/backing_file");
        if (!backing.empty()) add(backing);
    }
    return disks;
}

bool find_mount(const char* path, MountPlace& place) {
    const std::string real = real_path(path);
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mount_point;
        fields >> id >> parent >> numbers >> root >> mount_point;
        std::string word;
        while (fields >> word && word != "-") {}
        std::string type, source;
        fields >> type >> source;
        mount_point = unescape(mount_point);
        // A later mount at the same place hides the earlier one.
        if (!holds(mount_point, real) || (found && mount_point.size() < place.mount_point.size())) continue;
        root = unescape(root);
        std::string rest = mount_point == "/" ? real : real.substr(mount_point.size());
        place.mount_point = mount_point;
        place.source = unescape(source);
        place.type = type;
        place.inner = (root == "/" ? "" : root) + (rest.empty() ? "/" : rest);
        found = true;
    }
    return found;
}
