# cmake -DOBJDUMP=<mingw objdump> -DPROGRAM=<.exe> [-DSHIPPED=<name;...>] -P check_windows_binary.cmake
# Fails unless PROGRAM is a Windows GUI program whose imports are all DLLs that every Windows
# 10 has, or the SHIPPED ones that the packages put beside it (and the build did): no console
# opens with it, and nothing else has to be shipped beside it.
cmake_minimum_required(VERSION 3.25)

set(system_dlls
  advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 imm32 kernel32 msvcrt normaliz ntdll ole32
  oleaut32 propsys rpcrt4 secur32 shcore shell32 shlwapi ucrtbase user32 userenv uxtheme
  version winmm ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${PROGRAM}")
endif()

if(NOT headers MATCHES "Subsystem[ \t]+0*2[ \t]+\\(Windows GUI\\)")
  string(REGEX MATCH "Subsystem[^\n]*" subsystem "${headers}")
  message(FATAL_ERROR "${PROGRAM} is not a GUI program: ${subsystem}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} imports nothing, which no Windows program does")
endif()
set(foreign)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" name "${import}")
  string(TOLOWER "${name}" name)
  get_filename_component(folder ${PROGRAM} DIRECTORY)
  if(name IN_LIST SHIPPED)
    if(NOT EXISTS ${folder}/${name}.dll)
      message(FATAL_ERROR "${PROGRAM} needs ${name}.dll, which is not beside it")
    endif()
  elseif(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
    list(APPEND foreign ${name}.dll)
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not have: ${foreign}")
endif()
list(LENGTH imports count)
message(STATUS "${PROGRAM}: GUI subsystem, ${count} system DLLs")
