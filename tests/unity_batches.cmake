# The test files that compile together as one translation unit, in sets per
# tests/<dir>: within a set no two files define the same helper in their
# anonymous namespaces, nor does one's using-directive make another's names
# ambiguous, so any few of a set can share a unit. qv_unity_groups() in
# cmake/QvTargets.cmake cuts each set into units of QV_UNITY_BATCH_SIZE files.
#
# A file in no set is compiled alone, so a new test file needs no line here
# and cannot break the build; listing it only makes the build faster. When
# adding one, make sure it compiles in its set: a clash shows as a
# "redefinition" or "ambiguous" error in build/test/tests/CMakeFiles/
# qv_tests_<dir>.dir/Unity/unity_<set>_<unit>_cxx.cxx. Names are without
# ".cpp"; a name whose file is gone is ignored.

qv_unity_set(base
  format_test stream_test strings_test text_encoding_test)

qv_unity_set(imaging
  bitmap_view_test block_codecs_test bmp_format_test canvas_filters_test colors_test
  declared_size_test gif_format_test image_metadata_test jpeg2000_format_test
  pixel_storage_test png_apng_test png_format_test utility_test)

qv_unity_set(imaging
  canvas_test dds_format_test load_allowance_test)

qv_unity_set(imaging
  format_conversion_test io_test jpeg_format_test pcx_format_test png_mng_jng_test
  portable_maps_format_test psd_format_test)

qv_unity_set(imaging
  image_functions_test options_test radiance_hdr_format_test targa_format_test
  tiff_format_test)

qv_unity_set(imaging
  image_objects_test pixel_format_test xpm_format_test)

qv_unity_set(imaging_gui
  imaging_graphic_test picture_registry_test qt_bitmap_test)

qv_unity_set(metadata
  endian_stream_test exif_tags_test exif_values_test)

qv_unity_set(metadata
  exif_loader_test exif_reader_test exif_services_test jpeg_segments_test
  lens_table_test maker_note_span_test xmp_packet_test)

qv_unity_set(platform
  files_test i18n_test ini_file_test install_id_test process_test xml_dom_test)

qv_unity_set(app
  acquire_image_test advanced_filters_test batch_dds_psd_pcx_xpm_test
  batch_dispatcher_test batch_gif_targa_test batch_pipeline_test
  batch_tiff_maps_hdr_jp2_test batch_worker_threads_test browser_colors_test
  browser_flying_test browser_test every_window_in_german_test feature_dialogs_test
  file_name_pattern_test file_name_sets_form_test file_size_ratio_test
  filter_steps_test gallery_run_test html_gen_test metadata_run_test
  metadata_settings_test metadata_write_back_test overlay_dialogs_test
  overlay_run_test png_batch_test retranslator_test target_size_test
  unit_functions_test)

qv_unity_set(app
  files_loader_test filter_catalogue_test filter_records_test format_info_test
  image_info_test kvr_canvas_test layout_modes_test logo_overlay_test main_form_test
  message_box_test presets_test save_options_test scanner_run_test
  settings_persistence_test system_actions_test ui_bitmap_test welcome_form_test)

qv_unity_set(app
  gps_coordinates_test program_startup_test target_fault_run_test text_overlay_test)

qv_unity_set(ui
  fake_ui_test form_test)

qv_unity_set(shellext
  drop_files_test library_test registration_test registry_file_test shell_ext_test
  shell_test)

qv_unity_set(qt
  browser_user_test feature_dialogs_qt_test form_layout_test main_form_qt_test
  main_window_dialogs_user_test main_window_user_test qt_text_drawing_test qt_ui_test)
