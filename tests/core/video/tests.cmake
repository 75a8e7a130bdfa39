# The frame driver's tests see the port hooks and the services it calls through wrappers (frame_hooks.cpp);
# the names are the linker's, so a signature change must be made here and in frame_hooks.cpp too.
set(_video_wrapped
  _Z14HJPrepareFramev
  _Z15HJFrameFinishedii
  _Z24HJInterlaceFieldFinishedii
  _Z14HJApplyPalettei
  _Z16HJTakeScreenshotii
  _Z14HJAutoSaveSramv
  _Z21Kq7ControlsEndOfFramev
  _Z21Kq7ApplyEnabledCheatsv
  _Z16Kq7IsMovieActivev
  _Z19Kq7RenderScreenPassj)
foreach(_symbol ${_video_wrapped})
  target_link_options(tests_core_video PRIVATE "LINKER:--wrap=${_symbol}")
endforeach()
