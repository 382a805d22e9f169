# The emission and cancellation pipelines end to end: a database cloned from Vendara's template
# and libsatemu.so loaded by the SAT component, as in a shop.
if(TARGET satemu AND TARGET satemu-admin)
  add_library(orv_fiscal_cenario STATIC ${CMAKE_CURRENT_LIST_DIR}/CenarioFiscal.cpp)
  target_include_directories(orv_fiscal_cenario PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orv_fiscal_cenario PUBLIC orv_fiscal orv_db_teste GTest::gtest)
  target_compile_definitions(orv_fiscal_cenario PUBLIC
    SATEMU_LIB="$<TARGET_FILE:satemu>"
    SATEMU_ADMIN="$<TARGET_FILE:satemu-admin>"
    SATEMU_ESQUEMAS="${PROJECT_SOURCE_DIR}/tools/satemu/esquemas")
  add_dependencies(orv_fiscal_cenario satemu satemu-admin)
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_emissao*.cpp
       ${CMAKE_CURRENT_LIST_DIR}/test_cancelamento*.cpp ${CMAKE_CURRENT_LIST_DIR}/test_trava*.cpp)
  foreach(fonte ${fontes})
    get_filename_component(base ${fonte} NAME_WE)
    orvane_test(fiscal_${base} LABEL e2e SOURCES ${fonte} DEPS orv_fiscal_cenario)
  endforeach()
endif()
