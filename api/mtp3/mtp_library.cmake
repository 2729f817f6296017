# qb_mtp_library(<name> <m3ua 0|1> <public prefix>): libmtp3user or libm3uauser from the one source of
# api/mtp3, with the pack functions exported beside the public calls and bound locally.
function(qb_mtp_library name m3ua prefix)
  set(src ${PROJECT_SOURCE_DIR}/api/mtp3)
  add_library(${name} SHARED ${src}/mtp_api.cpp ${src}/mtp_decode.cpp)
  target_compile_definitions(${name} PRIVATE MTP_M3UA=${m3ua})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${src}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/api/m3ua>
                                            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/svc/mtp3svc>
                                            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/api/common>
                                            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/svc/pack>
                                            $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/isupcodec>
                                     PRIVATE ${PROJECT_SOURCE_DIR}/chan)
  target_link_libraries(${name} PUBLIC orv PRIVATE apicommon "$<LINK_LIBRARY:WHOLE_ARCHIVE,mtppack>")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${prefix}*;\n    SAddPreMsg;\n    PackU8; PackU16; PackS16; PackU32;\n    UnpackU8; UnpackU16; UnpackS16; UnpackU32;\n  local: *;\n};\n")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions -Wl,--no-undefined)
  qb_export_only(${name} ${map})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} VERSION 1.0 SOVERSION 1)
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
