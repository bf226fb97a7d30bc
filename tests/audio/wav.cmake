# tests for audio/: the WAV decoder, with SDL's loader and converter as the reference it must match
# (SDL only here, never in the decoder).
taktora_unit_test(audio_wav_tests ${CMAKE_CURRENT_LIST_DIR}/WavDecodeTest.cpp LINKS audio_wav SDL2::SDL2)
target_compile_definitions(audio_wav_tests PRIVATE SDL_MAIN_HANDLED)
