# Turns the page's files into one C++ source, so the program serves them
# without reading anything from disk:
#   cmake -DOUTPUT=web_assets.cpp -DBASE=DIR -DFILES=a.html,b.js -P embed_files.cmake
# Each file becomes a byte array and an entry of web_assets() (web_assets.hpp).
string(REPLACE "," ";" FILES "${FILES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${BASE}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "      {\"/${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by embed_files.cmake from the files under sim/web/page.\n#include \"web_assets.hpp\"\n\nnamespace pigd::sim {\nnamespace {\n${arrays}}  // namespace\n\nconst std::vector<WebAsset>& web_assets() {\n  static const std::vector<WebAsset> assets = {\n${entries}  };\n  return assets;\n}\n\n}  // namespace pigd::sim\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
