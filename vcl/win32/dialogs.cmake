# The dialogs, the context menu, the shell's "open" and the program file's resources on Win32:
# their sources and the system libraries they call, added to vcl when it exists. Tests of these
# parts alone build the same list.
set(TAKTORA_VCL_SHELL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp
)
set(TAKTORA_VCL_SHELL_LIBS comdlg32 shell32 user32)
if(TARGET vcl)
  target_sources(vcl PRIVATE ${TAKTORA_VCL_SHELL_SOURCES})
  target_link_libraries(vcl PRIVATE ${TAKTORA_VCL_SHELL_LIBS})
endif()
