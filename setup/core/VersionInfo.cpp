#include "VersionInfo.h"

#include <windows.h>

namespace {

// One block of a version resource: a length, a value length and type, a
// key, then (each at a 4-byte boundary) the value and the child blocks.
struct VersionBlock {
    bool ok = false;
    std::wstring key;
    size_t value = 0, valueBytes = 0, children = 0, end = 0;
};

size_t Aligned(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

size_t WordAt(const std::string& data, size_t at) {
    return static_cast<unsigned char>(data[at]) | static_cast<size_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

// BlockAt: resource bytes, offset -> the block there. Failure value: ok false
// (a length or value that runs past its end).
VersionBlock BlockAt(const std::string& data, size_t at) {
    VersionBlock block;
    if (at + 6 > data.size()) return block;
    const size_t length = WordAt(data, at), valueLength = WordAt(data, at + 2), text = WordAt(data, at + 4);
    if (length < 6 || at + length > data.size()) return block;
    block.end = at + length;
    size_t next = at + 6;
    for (; next + 2 <= block.end && WordAt(data, next) != 0; next += 2) block.key += static_cast<wchar_t>(WordAt(data, next));
    block.value = Aligned(next + 2);
    block.valueBytes = text == 1 ? valueLength * 2 : valueLength;  // text values count characters
    block.children = Aligned(block.value + block.valueBytes);
    block.ok = block.value + block.valueBytes <= block.end;
    return block;
}

// ChildOf: resource bytes, a block, a key ("" for any) and where to start
// -> the first child block at or after it with that key. Failure: ok false.
VersionBlock ChildOf(const std::string& data, const VersionBlock& parent, const std::wstring& key, size_t from = 0) {
    for (size_t at = from == 0 ? parent.children : from; at + 6 <= parent.end;) {
        VersionBlock child = BlockAt(data, at);
        if (!child.ok || child.end > parent.end) break;
        if (key.empty() || _wcsicmp(child.key.c_str(), key.c_str()) == 0) return child;
        at = Aligned(child.end);
    }
    return {};
}

// The version resource's bytes. Failure value: "".
std::string VersionResource(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return "";
    std::string data;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (bytes != nullptr) data.assign(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    return data;
}

}  // namespace

std::wstring ProductNameOf(const std::wstring& path) {
    const std::string data = VersionResource(path);
    VersionBlock root = BlockAt(data, 0);
    if (!root.ok || root.key != L"VS_VERSION_INFO") return L"";
    VersionBlock strings = ChildOf(data, root, L"StringFileInfo");
    if (!strings.ok) return L"";
    for (VersionBlock table = ChildOf(data, strings, L""); table.ok;
         table = ChildOf(data, strings, L"", Aligned(table.end))) {
        VersionBlock name = ChildOf(data, table, L"ProductName");
        if (!name.ok) continue;
        std::wstring value;
        for (size_t at = name.value; at + 2 <= name.value + name.valueBytes && WordAt(data, at) != 0; at += 2)
            value += static_cast<wchar_t>(WordAt(data, at));
        return value;
    }
    return L"";
}
