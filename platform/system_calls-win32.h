// The few Win32 calls behind the type and identity checks of files and
// folders, the opens and listings relative to a folder's handle, and the
// processor count, called through pointers so that a
// test can stand in for what the system under test cannot show (a serial
// port behind a drawing's name, a file system without a 128-bit file
// identity, a junction, the rule by which Windows refuses to empty a hidden
// file, an affinity mask other than the machine's, a system without the
// open relative to a folder's handle). The program never changes them.
// Used only by the -win32.cpp files of this folder.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>

namespace platform::win32 {

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtStatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);
using NtQueryDirectoryFileCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID,
                                                  ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

// ntdll's NtCreateFile, RtlNtStatusToDosError and NtQueryDirectoryFile,
// looked up when first needed; null where the system has none (an open or a
// listing relative to a folder's handle then goes by the full path instead).
NtCreateFileCall SystemNtCreateFile();
NtStatusToErrorCall SystemNtStatusToError();
NtQueryDirectoryFileCall SystemNtQueryDirectoryFile();

// One pointer per call, each the system's own function by default.
struct SystemCalls {
  HANDLE(WINAPI* createFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = CreateFileW;
  DWORD(WINAPI* getFileType)(HANDLE) = GetFileType;
  BOOL(WINAPI* getFileInformationByHandleEx)
  (HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) = GetFileInformationByHandleEx;
  BOOL(WINAPI* getFileInformationByHandle)(HANDLE, LPBY_HANDLE_FILE_INFORMATION) = GetFileInformationByHandle;
  DWORD(WINAPI* getFileAttributesW)(LPCWSTR) = GetFileAttributesW;
  BOOL(WINAPI* getProcessAffinityMask)(HANDLE, PDWORD_PTR, PDWORD_PTR) = GetProcessAffinityMask;
  NtCreateFileCall ntCreateFile = SystemNtCreateFile();
  NtStatusToErrorCall ntStatusToError = SystemNtStatusToError();
  NtQueryDirectoryFileCall ntQueryDirectoryFile = SystemNtQueryDirectoryFile();
};

// The calls in use: the system's own unless a test has replaced them.
SystemCalls& Calls();

// NTSTATUS values that the opens and listings from a folder's handle tell
// apart: a system that has no such call (STATUS_NOT_IMPLEMENTED) or takes
// none of this form (STATUS_INVALID_PARAMETER) is asked by the full path
// instead.
constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);

// How an open of a name from its folder's handle went.
struct FolderOpen {
  enum Outcome { opened, failed, unavailable };
  Outcome outcome = unavailable;
  HANDLE handle = INVALID_HANDLE_VALUE;  // when opened
  DWORD error = 0;                       // when failed: the system's error, as CreateFileW gives it
};

// Opens the existing `name` in the folder whose handle is `folder`, with
// `access` (as CreateFileW adds: SYNCHRONIZE, FILE_READ_ATTRIBUTES), `share`
// and the NtCreateFile `options`; for synchronous reads and writes, as
// CreateFileW gives them. Unavailable where the system has no such open.
FolderOpen OpenInFolder(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, ULONG options);

// True when the system takes the absolute `native` as it stands: no device
// name (nul.znf names the device NUL in every folder), no dots or spaces
// dropped from the end of a name. Only then does its last name, opened from
// its folder's handle (where names are taken as they stand), reach what the
// full path reaches.
bool TakenAsItStands(const std::wstring& native);

}  // namespace platform::win32
