# The library files that compile together as one translation unit, in sets
# per library target: within a set no two files define the same helper in
# their anonymous namespaces, nor does one's using-directive make another's
# names ambiguous, so any few of a set can share a unit. Names are relative
# to the folder of the library's CMakeLists.txt, without ".cpp".
#
# A file in no set is compiled alone, so a new source needs no line here and
# cannot break the build; listing it only makes the build faster. Found with
# scripts/unity-sets over a configured build (e.g. scripts/unity-sets
# build/test qv_app); a clash shows as a "redefinition" or "ambiguous" error
# in <build>/<folder>/CMakeFiles/<target>.dir/Unity/unity_<set>_<unit>_cxx.cxx.

qv_unity_set(qv_base
  datetime format stream strings text_encoding)

qv_unity_set(qv_imaging
  bitmap_view block_codecs canvas canvas_filters colors file_format format_conversion
  format_info_table format_registry formats/apng formats/bmp formats/dds_table formats/format_io
  formats/jpeg formats/mng formats/png_filters formats/xpm_table image_functions image_metadata
  image_objects io options pixel_access pixel_storage resample_kernels_table startup utility)

qv_unity_set(qv_imaging
  formats/portable_maps resample)

qv_unity_set(qv_metadata
  endian_stream exif_data exif_loader exif_properties_table exif_reader exif_services
  exif_tag_names_table exif_tags exif_thumbnail exif_values exif_writer lens_table startup
  xmp_packet xmp_schemas_table)

qv_unity_set(qv_metadata
  jpeg_segments maker_note_lines maker_note_span)

qv_unity_set(qv_platform
  file_times files i18n ini_file install_id power process system_info text_drawing
  twain/dsm_module twain/global_memory xml_dom)

qv_unity_set(qv_ui
  fake_ui form message_box_table)

qv_unity_set(qv_app
  browser/browser_binding browser/browser_colors common/format_info common/retranslator
  common/ui_bitmap common/unit_functions engine/batch_dispatcher engine/file_size_ratio
  engine/image_info engine/run_notices engine/save_options engine/target_size
  engine/worker_threads file_names/file_name_codes_table file_names/file_name_pattern
  filters/advanced_filters filters/filter_catalogue filters/filter_records filters/filter_steps
  filters/kvr_canvas filters/quick_filter_table gallery/gallery_unit gallery/html_gen
  gps/gps_unit metadata_output/metadata_info metadata_output/metadata_settings
  metadata_output/metadata_unit metadata_output/metadata_write_back overlays/color_list
  overlays/color_list_table overlays/logo_overlay overlays/overlay_bitmap
  overlays/overlay_controls overlays/overlay_step overlays/overlay_unit
  system_actions/system_actions window/main_dialogs window/main_form window/main_form_table
  window/settings_persistence)

qv_unity_set(qv_app
  browser/browser_flying engine/image_pipeline filters/filter_catalogue_table
  gps/gps_coordinates overlays/text_overlay scanner/acquire_image window/take_run_snapshot)

qv_unity_set(qv_shellplatform
  bitmaps com_types drop_files global_memory menu registry registry_file shell)

qv_unity_set(qv_shellext_core
  debug_log halvine_main resources_table)
