// The few Win32 calls behind the type and identity checks of files and
// folders and behind the processor count, called through pointers so that a
// test can stand in for what the system under test cannot show (a serial
// port behind a drawing's name, a file system without a 128-bit file
// identity, a junction, the rule by which Windows refuses to empty a hidden
// file, an affinity mask other than the machine's, a system without the
// open relative to a folder's handle). The program never changes them.
// Used only by the -win32.cpp files of this folder.
#pragma once

#include <windows.h>
#include <winternl.h>

namespace platform::win32 {

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtStatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

// ntdll's NtCreateFile and RtlNtStatusToDosError, looked up when first
// needed; null where the system has none (an open relative to a folder's
// handle then goes by the full path instead).
NtCreateFileCall SystemNtCreateFile();
NtStatusToErrorCall SystemNtStatusToError();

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
};

// The calls in use: the system's own unless a test has replaced them.
SystemCalls& Calls();

}  // namespace platform::win32
