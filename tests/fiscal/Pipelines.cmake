# The emission and cancellation pipelines end to end: a database cloned from Vendara's template
# and libsatemu.so loaded by the SAT component, as in a shop.
if(TARGET satemu AND TARGET satemu-admin)
  # One device made at build time and copied by every test: its keys take a second to make.
  set(modelo ${CMAKE_CURRENT_BINARY_DIR}/satemu-modelo)
  add_custom_command(
    OUTPUT ${modelo}/estado/satemu.db
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${modelo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${modelo}
    COMMAND ${CMAKE_COMMAND} -E echo "[dispositivo]" > ${modelo}/satemu.ini
    COMMAND ${CMAKE_COMMAND} -E echo "pasta_estado=${modelo}/estado" >> ${modelo}/satemu.ini
    COMMAND $<TARGET_FILE:satemu-admin> --ini ${modelo}/satemu.ini criar
    DEPENDS satemu-admin satemu
    COMMENT "Making the SAT emulator device the pipeline tests copy")
  add_custom_target(satemu_modelo_fiscal DEPENDS ${modelo}/estado/satemu.db)
  add_library(orv_fiscal_cenario STATIC ${CMAKE_CURRENT_LIST_DIR}/CenarioFiscal.cpp)
  target_include_directories(orv_fiscal_cenario PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orv_fiscal_cenario PUBLIC orv_fiscal orv_db_teste GTest::gtest)
  target_compile_definitions(orv_fiscal_cenario PUBLIC
    SATEMU_LIB="$<TARGET_FILE:satemu>"
    SATEMU_ADMIN="$<TARGET_FILE:satemu-admin>"
    SATEMU_ESQUEMAS="${PROJECT_SOURCE_DIR}/tools/satemu/esquemas"
    SATEMU_MODELO="${modelo}")
  add_dependencies(orv_fiscal_cenario satemu satemu-admin satemu_modelo_fiscal)
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_emissao*.cpp
       ${CMAKE_CURRENT_LIST_DIR}/test_cancelamento*.cpp ${CMAKE_CURRENT_LIST_DIR}/test_trava*.cpp)
  foreach(fonte ${fontes})
    get_filename_component(base ${fonte} NAME_WE)
    orvane_test(fiscal_${base} LABEL e2e SOURCES ${fonte} DEPS orv_fiscal_cenario)
  endforeach()
endif()
