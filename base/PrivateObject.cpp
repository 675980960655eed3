#include "base/PrivateObject.h"

#include "base/ErrorText.h"
#include "base/ReplaceFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <string_view>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TCarriedObject* gCarried = nullptr;
std::size_t gCarriedCount = 0;

std::string Errno(const std::string& sWhat, int e) { return sWhat + ": " + ErrorText(e); }

std::string FolderOf(const std::string& sPath)
{
    const auto slash = sPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : sPath.substr(0, slash == 0 ? 1 : slash);
}

bool Exists(const std::string& sPath)
{
    struct stat st {};
    return stat(sPath.c_str(), &st) == 0;
}

void* Open(const std::string& sPath, std::string& sWhy)
{
    void* const lib = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* const e = dlerror();
        sWhy = e ? e : sPath + ": unbekannter Fehler";
    }
    return lib;
}

// A folder of this user's alone, made when it is missing.
bool PrivateFolder(const std::string& sPath, std::string& sWhy)
{
    std::string sSoFar;
    std::size_t from = 1;
    while (from <= sPath.size()) {
        const auto slash = sPath.find('/', from);
        sSoFar = sPath.substr(0, slash);
        if (mkdir(sSoFar.c_str(), 0700) != 0 && errno != EEXIST) {
            sWhy = Errno(sSoFar, errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    struct stat st {};
    if (lstat(sPath.c_str(), &st) != 0) {
        sWhy = Errno(sPath, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        sWhy = sPath + ": kein Ordner, der nur diesem Benutzer gehört";
        return false;
    }
    return true;
}

// True when the file at sPath is this user's and holds exactly [p, end).
bool HoldsImage(const std::string& sPath, const unsigned char* p, const unsigned char* end)
{
    const int fd = open(sPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const auto n = static_cast<std::size_t>(end - p);
    bool bSame = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                 static_cast<std::size_t>(st.st_size) == n;
    if (bSame && n > 0) {
        void* const map = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
        bSame = map != MAP_FAILED && std::memcmp(map, p, n) == 0;
        if (map != MAP_FAILED)
            munmap(map, n);
    }
    close(fd);
    return bSame;
}

// Removes the files an earlier build of the program left for sStem.
void RemoveOthers(const std::string& sFolder, const std::string& sStem, const std::string& sKeep)
{
    DIR* const dir = opendir(sFolder.c_str());
    if (!dir)
        return;
    const std::string sPrefix = sStem + "-";
    while (const dirent* e = readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name != sKeep && name.starts_with(sPrefix) && name.ends_with(".so"))
            unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// The carried object as a file of the cache folder, written when it is
// missing or differs, then loaded.
void* OpenCarried(const TCarriedObject& o, std::string& sWhy)
{
    const std::string sFolder = CarriedCacheFolder();
    if (sFolder.empty()) {
        sWhy = "kein Cache-Ordner (weder XDG_CACHE_HOME noch HOME gesetzt)";
        return nullptr;
    }
    if (!PrivateFolder(sFolder, sWhy))
        return nullptr;
    std::string sStem(o.sName);
    if (sStem.ends_with(".so"))
        sStem.resize(sStem.size() - 3);
    const std::string sFile = sStem + "-" + ImageId(o.pBegin, o.pEnd) + ".so";
    const std::string sPath = sFolder + "/" + sFile;
    if (!HoldsImage(sPath, o.pBegin, o.pEnd)) {
        std::string sTemp = sFolder + "/." + sStem + "-XXXXXX";
        const int fd = mkstemp(sTemp.data());
        if (fd < 0) {
            sWhy = Errno(sFolder, errno);
            return nullptr;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(o.pBegin),
                                     static_cast<std::size_t>(o.pEnd - o.pBegin));
        const bool bWritten = WriteAll(fd, bytes) && fchmod(fd, 0500) == 0;
        const int e = errno;
        close(fd);
        if (!bWritten || rename(sTemp.c_str(), sPath.c_str()) != 0) {
            sWhy = Errno(sPath, bWritten ? errno : e);
            unlink(sTemp.c_str());
            return nullptr;
        }
        RemoveOthers(sFolder, sStem, sFile);
    }
    return Open(sPath, sWhy);
}

}  // namespace

void SetCarriedObjects(const TCarriedObject* pFirst, std::size_t n)
{
    gCarried = pFirst;
    gCarriedCount = n;
}

std::string ProgramPathFromExecFn()
{
    const auto* const sExec = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!sExec || !*sExec)
        return {};
    std::string sPath(sExec);
    if (sPath[0] != '/') {
        // Taken against the folder the program was started in: nothing
        // changes the working folder before the objects are loaded.
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return {};
        sPath = std::string(cwd) + "/" + sPath;
    }
    char resolved[PATH_MAX];
    return realpath(sPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string ProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        const std::string sPath(buf, static_cast<std::size_t>(n));
        if (!sPath.ends_with(" (deleted)"))
            return sPath;
    }
    return ProgramPathFromExecFn();
}

std::string PrivateFolderOf(const std::string& sProgram)
{
    return std::filesystem::path(FolderOf(sProgram) + "/" + ZELMORA_PRIVATE_FROM_BIN)
        .lexically_normal()
        .string();
}

std::string CarriedCacheFolder()
{
    const char* const sXdg = std::getenv("XDG_CACHE_HOME");
    if (sXdg && sXdg[0] == '/')
        return std::string(sXdg) + "/zelmora";
    const char* sHome = std::getenv("HOME");
    if (!sHome || sHome[0] != '/') {
        const passwd* const pw = getpwuid(getuid());
        sHome = pw ? pw->pw_dir : nullptr;
    }
    if (!sHome || sHome[0] != '/')
        return {};
    return std::string(sHome) + "/.cache/zelmora";
}

std::string ImageId(const unsigned char* p, const unsigned char* end)
{
    static const char kHex[] = "0123456789abcdef";
    const auto n = static_cast<std::size_t>(end - p);
    auto hex = [&](const unsigned char* q, std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) {
            s += kHex[q[i] >> 4];
            s += kHex[q[i] & 15];
        }
        return s;
    };
    Elf64_Ehdr eh;
    if (n >= sizeof eh) {
        std::memcpy(&eh, p, sizeof eh);
        const bool bElf = std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
                          eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr);
        for (std::size_t i = 0; bElf && i < eh.e_phnum; ++i) {
            Elf64_Phdr ph;
            const std::uint64_t at = eh.e_phoff + i * sizeof ph;
            if (at > n || n - at < sizeof ph)
                break;
            std::memcpy(&ph, p + at, sizeof ph);
            if (ph.p_type != PT_NOTE || ph.p_offset > n || n - ph.p_offset < ph.p_filesz)
                continue;
            std::uint64_t off = ph.p_offset;
            const std::uint64_t stop = ph.p_offset + ph.p_filesz;
            while (stop - off >= sizeof(Elf64_Nhdr)) {
                Elf64_Nhdr nh;
                std::memcpy(&nh, p + off, sizeof nh);
                const std::uint64_t name = off + sizeof nh;
                const std::uint64_t desc = name + ((nh.n_namesz + 3ULL) & ~3ULL);
                const std::uint64_t next = desc + ((nh.n_descsz + 3ULL) & ~3ULL);
                if (next > stop)
                    break;
                if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
                    std::memcmp(p + name, "GNU", 4) == 0 && nh.n_descsz > 0)
                    return hex(p + desc, nh.n_descsz);
                off = next;
            }
        }
    }
    // FNV-1a over the bytes.
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ULL;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(h >> (56 - 8 * i));
    return hex(b, 8);
}

void* LoadPrivateEntry(const std::string& sName, const char* sEntry, std::string& sWhy)
{
    void* lib = nullptr;
    // A program built as one file loads only what it carries: a file of
    // another build lying beside it is never taken for its own.
    const TCarriedObject* carried = nullptr;
    for (std::size_t i = 0; i < gCarriedCount; ++i)
        if (sName == gCarried[i].sName)
            carried = &gCarried[i];
    if (carried) {
        lib = OpenCarried(*carried, sWhy);
    } else {
        const std::string sProgram = ProgramPath();
        if (sProgram.empty()) {
            sWhy = "der Ort des Programms ist unbekannt (weder /proc/self/exe noch AT_EXECFN)";
            return nullptr;
        }
        const std::string sInstalled = PrivateFolderOf(sProgram) + "/" + sName;
        const std::string sBeside = FolderOf(sProgram) + "/" + sName;
        if (Exists(sInstalled))
            lib = Open(sInstalled, sWhy);
        else if (Exists(sBeside))
            lib = Open(sBeside, sWhy);
        else
            sWhy = Errno(sInstalled, ENOENT);
    }
    if (!lib)
        return nullptr;
    void* const entry = dlsym(lib, sEntry);
    if (!entry) {
        const char* const e = dlerror();
        sWhy = e ? e : std::string(sEntry) + " fehlt in " + sName;
    }
    return entry;
}
