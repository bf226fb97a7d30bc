# The WAV decoder: decode, channel mixing and resampling in plain C++, no sound library and no OS.
add_library(audio_wav STATIC ${CMAKE_CURRENT_LIST_DIR}/WavDecode.cpp)
taktora_export(audio_wav audio WavDecode.h)
