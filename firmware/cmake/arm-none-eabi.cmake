# Cross toolchain of the board firmware: arm-none-eabi-g++ for the Cortex-M1 (ARMv6-M, Thumb).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "objcopy of the cross toolchain")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(FIRMWARE_CPU_FLAGS "-mcpu=cortex-m1 -mthumb")
set(CMAKE_C_FLAGS_INIT "${FIRMWARE_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${FIRMWARE_CPU_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${FIRMWARE_CPU_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
