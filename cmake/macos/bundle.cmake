# TarnwickLabQK.app: our Info.plist, the icon drawn by the logo tool, the two
# logo images and the system audio helper in Contents/Resources (the runtime
# root that the program searches first, see config/paths.cpp), and an ad-hoc
# signature so that the permissions granted to the bundle stick.
set(bundle_dir ${CMAKE_CURRENT_BINARY_DIR}/macos)
set(icns ${bundle_dir}/TarnwickLabQK.icns)
add_custom_command(OUTPUT ${icns}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}
                   COMMAND make_logos --icns ${icns}
                   DEPENDS make_logos VERBATIM)
set(assets ${PROJECT_SOURCE_DIR}/assets/app_icon.png ${PROJECT_SOURCE_DIR}/assets/qk_badge.png)
target_sources(TarnwickLabQK PRIVATE ${icns} ${assets})
set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
set_source_files_properties(${assets} PROPERTIES MACOSX_PACKAGE_LOCATION Resources/assets)
set_target_properties(TarnwickLabQK PROPERTIES
  MACOSX_BUNDLE TRUE
  MACOSX_BUNDLE_INFO_PLIST ${PROJECT_BINARY_DIR}/macos/Info.plist)
# Inside the bundle the program is the packaged application.
target_compile_definitions(tkl_macos_permissions PRIVATE TKL_PACKAGED_BUILD=1)

set(contents $<TARGET_BUNDLE_CONTENT_DIR:TarnwickLabQK>)
add_dependencies(TarnwickLabQK tkl_system_audio)
add_custom_command(TARGET TarnwickLabQK POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Resources/bin
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tkl_system_audio> ${contents}/Resources/bin/tkl_system_audio
  COMMAND codesign --force --sign - ${contents}/Resources/bin/tkl_system_audio
  COMMAND codesign --force --sign - $<TARGET_BUNDLE_DIR:TarnwickLabQK>
  VERBATIM)

# Installed (and packed into the .dmg by CPack): the bundle with Qt deployed
# into it, signed again afterwards because deploying changes it.
install(TARGETS TarnwickLabQK BUNDLE DESTINATION .)
qt_generate_deploy_app_script(TARGET TarnwickLabQK OUTPUT_SCRIPT deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
install(SCRIPT ${deploy_script})
install(CODE [[
  set(app "${CMAKE_INSTALL_PREFIX}/TarnwickLabQK.app")
  execute_process(COMMAND codesign --force --sign - "${app}/Contents/Resources/bin/tkl_system_audio")
  execute_process(COMMAND codesign --force --deep --sign - "${app}" RESULT_VARIABLE signed)
  if(NOT signed EQUAL 0)
    message(FATAL_ERROR "codesign failed for ${app}")
  endif()
]])
