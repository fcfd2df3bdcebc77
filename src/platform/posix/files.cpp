/*
 * Implements the Win32 file calls on POSIX descriptors, with a HANDLE being a pointer to a
 * KernelObject. Reads and writes share TransferBytes, which works at the position stored in the
 * handle, so SetFilePointerEx only changes a number. Wide paths are converted to UTF-8 before they
 * reach the system. CloseHandle works for every kind of handle through the virtual Close.
 */
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/posix/kernel_object.h"
#include "platform/posix/text.h"
#include "platform/posix/win32_api.h"

using namespace qx::posix;

namespace {

// The position is kept here, so that a seek costs no system call.
struct File final : KernelObject {
  bool Close() override { return close(descriptor) == 0; }

  int descriptor = -1;
  int64_t position = 0;
};

// The void pointer holds a KernelObject address, so it must be cast back to that type before going
// down to File. Nothing checks the kind: only handles from CreateFile may come here.
File& AsFile(HANDLE handle) { return static_cast<File&>(*static_cast<KernelObject*>(handle)); }

// Transfers at the stored position and moves it by what was really transferred, which may be less
// than `size`. At the end of the file a read succeeds with a count of 0. `count` must not be null.
template <class Transfer, class Buffer>
BOOL TransferBytes(Transfer transfer, File& file, Buffer* buffer, DWORD size, DWORD* count) {
  ssize_t done = 0;
  do {
    // A signal may interrupt the call before anything is transferred; it is then simply repeated.
    done = transfer(file.descriptor, buffer, size, file.position);
  } while (done < 0 && errno == EINTR);
  *count = done < 0 ? 0 : static_cast<DWORD>(done);
  file.position += *count;
  return done >= 0;
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  // Without O_NONBLOCK, opening a named pipe would wait for its other end.
  const int flags = O_CLOEXEC | O_NONBLOCK | ((access & GENERIC_WRITE) ? O_RDWR : O_RDONLY) |
                    (disposition == CREATE_ALWAYS ? O_CREAT | O_TRUNC : 0);
  // Owned here until the open succeeds, so a failure frees the object. CREATE_ALWAYS creates or
  // empties the file; every other disposition needs an existing one.
  auto file = std::make_unique<File>();
  file->descriptor = open(path, flags, 0666);
  return file->descriptor < 0 ? INVALID_HANDLE_VALUE : static_cast<KernelObject*>(file.release());
}

HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD, void*, DWORD disposition, DWORD,
                   HANDLE) {
  return CreateFileA(ToUtf8(path).c_str(), access, 0, nullptr, disposition, 0, nullptr);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* count, void*) {
  return TransferBytes(pread, AsFile(file), buffer, size, count);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* count, void*) {
  return TransferBytes(pwrite, AsFile(file), buffer, size, count);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER position, LARGE_INTEGER*, DWORD) {
  if (position.QuadPart < 0) return FALSE;
  // Counted from the start of the file. A position past the end is accepted; reading there gives 0
  // bytes.
  AsFile(file).position = position.QuadPart;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  struct stat status {};
  // A directory can be opened for reading too, so it is refused here.
  if (fstat(AsFile(file).descriptor, &status) != 0 || S_ISDIR(status.st_mode)) return FALSE;
  size->QuadPart = status.st_size;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // The temporary owner deletes the object even when Close reports a failure.
  return std::unique_ptr<KernelObject>(static_cast<KernelObject*>(handle))->Close();
}

BOOL PathFileExistsW(const WCHAR* path) { return path && access(ToUtf8(path).c_str(), F_OK) == 0; }

int _wstat64(const WCHAR* path, struct _stat64* status) {
  struct stat native {};
  if (stat(ToUtf8(path).c_str(), &native) != 0) return -1;
  status->st_size = native.st_size;
  return 0;
}

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* found) {
  glob_t matches{};
  // Set up before the search so that every return frees the matches; the zeroed structure makes
  // that harmless when glob found nothing.
  const std::unique_ptr<glob_t, void (*)(glob_t*)> owner(&matches, globfree);
  if (glob(ToUtf8(pattern).c_str(), 0, nullptr, &matches) != 0) return INVALID_HANDLE_VALUE;
  const std::u16string path = ToUtf16(matches.gl_pathv[0]);
  // Zeroed, so a match whose status cannot be read is reported with size 0.
  struct _stat64 status {};
  _wstat64(path.c_str(), &status);
  found->nFileSizeHigh = static_cast<DWORD>(status.st_size >> 32);
  found->nFileSizeLow = static_cast<DWORD>(status.st_size);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  CopyText(path.substr(path.rfind(u'/') + 1), found->cFileName, MAX_PATH);
  // Only the first match is ever reported, so the search handle carries no state and exists for
  // FindClose to delete.
  return new KernelObject;
}

BOOL FindClose(HANDLE search) { return CloseHandle(search); }

// With a number, only forms the name; with 0, finds a number that is free and creates the file.
UINT GetTempFileNameW(const WCHAR* folder, const WCHAR* prefix, UINT unique, WCHAR* path) {
  const std::string stem = ToUtf8(folder) + '/' + ToUtf8(std::u16string_view(prefix).substr(0, 3));
  // Only the low 16 bits form the name: folder "/tmp", prefix "abcd" and number 0x1A give
  // "/tmp/abc1A.tmp".
  for (UINT number = unique == 0 ? 1 : unique & 0xFFFF; number <= 0xFFFF; ++number) {
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "%X.tmp", number);
    const std::string name = stem + suffix;
    // Checked before the file is created, so none is left behind under a name the caller cannot be
    // told.
    if (CopyText(ToUtf16(name), path, MAX_PATH) == 0) return 0;
    if (unique != 0) return unique;
    // O_EXCL makes the test and the creation one step, so two processes cannot both take the same
    // number.
    const int descriptor = open(name.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor >= 0) return close(descriptor) == 0 ? number : 0;
    // Only a taken name is worth another number; other errors end the search.
    if (errno != EEXIST) return 0;
  }
  return 0;
}
