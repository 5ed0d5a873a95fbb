if(SARN_SANITIZE)
  # float-cast-overflow is not part of "undefined": a server number converted out of range.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(SARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SARN_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every library gets the coverage hooks; only the fuzz targets link the fuzzer's main. clang 14
  # cannot emit the function-type check's prologue data for coroutines compiled with coverage
  # ("cannot represent a difference across sections"), so that one check is left out.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
