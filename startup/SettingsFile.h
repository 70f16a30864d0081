#pragma once
// Reading and writing settings files: the functions through which every part
// of the library reads and writes a setting.
//
// Settings files behave like Windows profile files, in code page 936 (GBK) on
// disk and UTF-8 in the arguments and results:
//   - "[section]" lines open sections, "key=value" lines hold keys; section
//     and key names are compared without regard to the case of ASCII letters
//     (Chinese names compare as they are); blanks around names and values are
//     ignored;
//   - lines starting with ';', blank lines and every other line are kept as
//     they are when the file is rewritten;
//   - a file name without any folder ("Nurse.ini") stands for that file in the
//     system's settings folder (lis::SystemSettingsFolder(), /etc/ unless
//     LISDISPENSE_SYSTEM_DIR names another), as the Windows profile functions
//     resolve such names to the Windows folder.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/Variant.h"

namespace lis {

// Kinds of WriteIniValue.
inline constexpr int kIniKindText = 1;
inline constexpr int kIniKindInteger = 2;
inline constexpr int kIniKindBoolean = 3;

// A value as read is cut to at most this many bytes of its GBK form.
inline constexpr std::size_t kIniMaxValueBytes = 2047;

// The value of `key` in `section` of the settings file `fileName`: blanks
// around it removed, then one pair of enclosing quotes (" or '), then cut to
// kIniMaxValueBytes bytes of GBK (never in the middle of a character).
// Returns `defaultValue` when the file (also: a folder in its place, a file
// that cannot be read), the section or the key is missing. Never throws for
// anything the file holds.
std::string ReadIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue);

// The same value as the file's bytes (GBK, valid or not), not converted to
// UTF-8, so that a value can be rewritten without losing a byte; the same
// rules and limit. Returns `defaultBytes` when the value is missing.
std::string ReadIniValueBytes(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& defaultBytes);

// A write that the file system refuses (read-only file, no rights, missing
// folder, full disk) or a name or value that cannot stand in a settings file.
// The message names the file and the reason.
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `key` = `value` into `section` of `fileName`:
//   kind 1 (kIniKindText): value.AsText(); kind 2 (kIniKindInteger): value.AsInt()
//   in decimal; kind 3 (kIniKindBoolean): "1" for value.AsBool(), else "0";
//   any other kind writes nothing and returns.
// The first line of the key in the section is replaced (its text up to '='
// kept as it was); a missing key is added after the last key line of its
// section, a missing section at the end of the file, a missing file is
// created. Every other byte of the file stays as it was. The new file takes
// the place of the old one in one step (readers see the old or the new file,
// never a part), with the old file's permissions.
// Throws IniWriteError when the write is refused, including a file without
// any write permission bit (a read-only file, also for a privileged user);
// the file is then unchanged. Throws IniWriteError as well, writing nothing,
// for names and values that would not read back as themselves or would
// change other settings of the file: an empty section or key, a key holding
// '=' or starting with ';' or '[', and line breaks in any of the three.
// Throws VariantError when a kind 2 value is no integer.
void WriteIniValue(const std::string& fileName, const std::string& section, const std::string& key,
                   int kind, const lis::Variant& value);

}  // namespace lis
