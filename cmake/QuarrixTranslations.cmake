# The window's translations: resources/translations/quarrix_LANG.ts, turned
# into .qm files by lrelease and built into the program as :/i18n/.
#   cmake --build build --target update_translations
# brings the .ts files up to date with the sources (lupdate); a translator
# then fills in what it marks unfinished.
find_program(QUARRIX_LRELEASE NAMES lrelease lrelease-qt6
  HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin REQUIRED)
find_program(QUARRIX_LUPDATE NAMES lupdate lupdate-qt6
  HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin REQUIRED)

file(GLOB QUARRIX_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/translations/quarrix_*.ts)
set(_qm_dir ${CMAKE_BINARY_DIR}/translations)
set(_qrc ${_qm_dir}/translations.qrc)
set(_qrc_body "<RCC>\n  <qresource prefix=\"/i18n\">\n")
set(_qm_files)
foreach(_ts IN LISTS QUARRIX_TS_FILES)
  get_filename_component(_name ${_ts} NAME_WE)
  set(_qm ${_qm_dir}/${_name}.qm)
  add_custom_command(OUTPUT ${_qm}
    COMMAND ${QUARRIX_LRELEASE} -silent ${_ts} -qm ${_qm}
    DEPENDS ${_ts} VERBATIM)
  list(APPEND _qm_files ${_qm})
  string(APPEND _qrc_body "    <file>${_name}.qm</file>\n")
endforeach()
string(APPEND _qrc_body "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_qrc} CONTENT "${_qrc_body}")

# rcc run by hand rather than by AUTORCC, so that it waits for the .qm files.
set(_qrc_cpp ${_qm_dir}/qrc_translations.cpp)
add_custom_command(OUTPUT ${_qrc_cpp}
  COMMAND Qt6::rcc --name translations --output ${_qrc_cpp} ${_qrc}
  DEPENDS ${_qrc} ${_qm_files} Qt6::rcc VERBATIM)
set_source_files_properties(${_qrc_cpp} PROPERTIES SKIP_AUTOGEN ON)
target_sources(quarrix_resources PRIVATE ${_qrc_cpp})

add_custom_target(update_translations
  COMMAND ${QUARRIX_LUPDATE} -silent -locations none -no-obsolete ${CMAKE_SOURCE_DIR}/src -ts ${QUARRIX_TS_FILES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM)
