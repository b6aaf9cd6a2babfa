// SPDX-License-Identifier: MIT
#include "common/errors.h"

namespace gearflip {

const char* ErrorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall: return "Illegal function call";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::BadFileNumber: return "Bad file number";
    case ErrorCode::FileNotFound: return "File not found";
    case ErrorCode::DeviceIoError: return "Device I/O error";
    case ErrorCode::DiskFull: return "Disk full";
    case ErrorCode::BadRecordNumber: return "Bad record number";
    case ErrorCode::TooManyFiles: return "Too many files";
    case ErrorCode::PathFileAccessError: return "Path/File access error";
  }
  return "Unprintable error";
}

}  // namespace gearflip
