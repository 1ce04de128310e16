#pragma once
// Screenshot file writers. They take the picture one row at a time as 8-bit red, green, blue
// triples, top row first, so that no second copy of a whole frame is ever made.
#include <cstdint>
#include <functional>
#include <string>

namespace vx {

// Fills Rgb with Width triples (R, G, B) of row Y.
using TImageRowSource = std::function<void(int32_t Y, uint8_t* Rgb)>;

// Which writer a file name asks for, chosen by the extension in any letter case.
enum class TImageFormat { None, BMP, JPEG, PNG };
TImageFormat ImageFormatOf(const std::string& FileName);

// Each writer overwrites an existing file; a file that cannot be created or written raises
// std::runtime_error naming the file.
void WriteBMP(const std::string& FileName, int32_t Width, int32_t Height, const TImageRowSource& Rows);
void WriteJPEG(const std::string& FileName, int32_t Width, int32_t Height, int Quality,
               const TImageRowSource& Rows);
void WritePNG(const std::string& FileName, int32_t Width, int32_t Height, const TImageRowSource& Rows);

} // namespace vx
