# The addon itself, included once for each processor variant: by CMakeLists.txt here for
# processors with AVX2, and by baseline/CMakeLists.txt, a build of its own (whisper.cpp's targets
# can be defined only once in a build), for any x86-64 processor.
#   norva_whisper_features  the x86-64 extensions ggml is compiled for (none: SSE2 only)
#   norva_whisper_name      the module's file name, without .node
#   norva_whisper_output    the folder it is written to
set(whisper_source ${CMAKE_CURRENT_LIST_DIR}/../node_modules/nodejs-whisper/cpp/whisper.cpp)
set(addon_headers ${CMAKE_CURRENT_LIST_DIR}/../node_modules/node-addon-api)
set(napi_headers ${CMAKE_CURRENT_LIST_DIR}/../node_modules/node-api-headers/include)

enable_language(C)
# whisper.cpp asks for an old CMake; its options take the values set here all the same.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
# One module that loads anywhere: static libraries built as position-independent code.
set(BUILD_SHARED_LIBS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The package runs on other machines than the one that built it: the x86-64 features are the
# variant's, chosen here rather than by this machine (-march=native).
set(GGML_NATIVE OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    foreach(feature AVX AVX2 FMA F16C BMI2 SSE42 AVX_VNNI AVX512)
        if(feature IN_LIST norva_whisper_features)
            set(GGML_${feature} ON)
        else()
            set(GGML_${feature} OFF)
        endif()
    endforeach()
endif()
set(GGML_OPENMP ON)
set(GGML_LLAMAFILE ON)
set(WHISPER_BUILD_TESTS OFF)
set(WHISPER_BUILD_EXAMPLES OFF)
set(WHISPER_BUILD_SERVER OFF)
set(WHISPER_CURL OFF)
set(GGML_CCACHE OFF)
# whisper.cpp's own optimisation, whatever the rest of Norva is built with, and no debug
# information for its many kernels.
foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O3 -DNDEBUG")
    set(CMAKE_${language}_FLAGS_DEBUG "-O3 -DNDEBUG")
endforeach()
# whisper.cpp's warnings are its own.
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
add_subdirectory(${whisper_source} whisper.cpp EXCLUDE_FROM_ALL SYSTEM)

add_library(norva_whisper MODULE ${CMAKE_CURRENT_LIST_DIR}/whisper.cc)
target_include_directories(norva_whisper SYSTEM PRIVATE ${addon_headers} ${napi_headers})
# Node-API 8 is in every Node.js from 18 on, the one Debian 12 ships.
target_compile_definitions(norva_whisper PRIVATE NAPI_VERSION=8 NODE_ADDON_API_DISABLE_DEPRECATED NAPI_CPP_EXCEPTIONS)
target_link_libraries(norva_whisper PRIVATE whisper)
# Node's own symbols are resolved when the module is loaded.
target_link_options(norva_whisper PRIVATE -Wl,--unresolved-symbols=ignore-all)
set_target_properties(norva_whisper PROPERTIES PREFIX "" SUFFIX ".node" OUTPUT_NAME ${norva_whisper_name}
    LIBRARY_OUTPUT_DIRECTORY ${norva_whisper_output})
