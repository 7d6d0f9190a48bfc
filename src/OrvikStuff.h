// The device's volumes, found by their labels among the drive letters c to k.
#pragma once

#include <optional>
#include <string>

namespace OrvikStuff {

// The root text ("e:\") of the first of the drives c to k whose volume
// carries exactly this label, or no value. Writes one Diagnostic line per
// letter examined.
std::optional<std::string> drive_for_Label(const std::string& label);
std::optional<std::string> get_CP_drive();  // "CIRCUITPY"
std::optional<std::string> get_FU_drive();  // "ITSY840BOOT"

// Copies a firmware file (absolute, or relative to the working directory)
// onto the root of the boot-loader volume.
void copy_FW_to_Orvik(const std::string& fname);
// Works out where a file goes on the CIRCUITPY volume and reports it.
void copy_to_Orvik(const std::string& fname, std::string dstd);

}  // namespace OrvikStuff
