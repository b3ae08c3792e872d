# Writes a manual page from its groff template, gzipped as Debian installs them.
#
#   cmake -DTEMPLATE=NAME.1.in -DOUTPUT=NAME.1 -DVERSION=V -DGZIP=gzip
#         [-DPROGRAM=exe] [-DREPLACE_FROM=text -DREPLACE_TO=text] -P ManualPage.cmake
#
# @VERSION@ in the template becomes VERSION. @HELP@ becomes the text PROGRAM prints for
# --help, word for word in a no-fill block (escaped for groff), so the page always says what
# the program says. REPLACE_FROM (a build-tree path in that text) is replaced by REPLACE_TO.
cmake_minimum_required(VERSION 3.25)
file(READ ${TEMPLATE} page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")

if(DEFINED PROGRAM)
  # Some commands print their usage on standard error, or end --help with status 2.
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help ERROR_VARIABLE help
                  RESULT_VARIABLE status)
  if(help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help printed nothing (status ${status})")
  endif()
  # A program naming itself by argv[0] is named as the PATH runs it.
  get_filename_component(name ${PROGRAM} NAME)
  string(REPLACE "${PROGRAM}" "${name}" help "${help}")
  if(DEFINED REPLACE_FROM)
    string(REPLACE "${REPLACE_FROM}" "${REPLACE_TO}" help "${help}")
  endif()
  # groff: a backslash is written \e, a minus \- (so options copy as typed), and a line may
  # not begin with a control character.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(REGEX REPLACE "\n$" "" help "${help}")
  string(REPLACE "@HELP@" ".nf\n${help}\n.fi" page "${page}")
elseif(page MATCHES "@HELP@")
  message(FATAL_ERROR "${TEMPLATE} wants the --help text but no PROGRAM was given")
endif()

file(WRITE ${OUTPUT} "${page}")
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
