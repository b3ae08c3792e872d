# Writes OUTPUT, a C++ source that holds each file of FILES (a ;-list) as bytes, found by
# FindWebAsset (WebAssets.h) under its file name. Run by the build whenever a file changes.
set(types_js "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_html "text/html; charset=utf-8")
set(types_svg "image/svg+xml")

set(body "// Made by EmbedWebAssets.cmake from the dashboard's web files; do not edit.\n")
string(APPEND body "#include \"station/dashboard/WebAssets.h\"\n\nnamespace {\n")
set(table "")
set(index 0)
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  get_filename_component(ext ${file} LAST_EXT)
  string(SUBSTRING "${ext}" 1 -1 ext)
  if(NOT DEFINED types_${ext})
    message(FATAL_ERROR "EmbedWebAssets: no content type for ${file}")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kAsset${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", \"${types_${ext}}\", kAsset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "const WebAsset kAssets[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND body "const WebAsset* FindWebAsset(const std::string& name)\n{\n"
       "    for (const WebAsset& a : kAssets)\n"
       "        if (name == a.name) return &a;\n"
       "    return nullptr;\n}\n")
file(WRITE ${OUTPUT}.new "${body}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
