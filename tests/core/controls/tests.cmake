# The controls' tests stand in for the units the controls call (the on-screen text and crosshairs, snapshot
# files, movies, the sound unit's dump, the port's hooks and the machine resets) by wrapping those symbols at
# link time (fake_host.cpp). The names are the linker's; a signature change there must be made here and in
# fake_host.cpp too, and the FakeHost test fails until it is.
set(_controls_wrapped
  _Z14Kq7SetInfoTextPKc
  _Z23Kq7FindCrosshairPicturej
  _Z16Kq7PlotCrosshairPKciiii
  _Z19Kq7SaveSnapshotFileRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
  _Z19Kq7LoadSnapshotFileRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
  _Z12Kq7StopMoviei
  _Z22Kq7StartMovieRecordingRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEhhPKtj
  _Z21Kq7StartMoviePlaybackRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi
  _Z16Kq7IsMovieActivev
  _Z17Kq7IsMoviePlayingv
  _Z19Kq7MovieFrameNumberv
  _Z15Kq7AdvanceMoviei
  _Z19Kq7RecordMovieResetv
  _Z18Kq7ArmKeyOnSPCDumpv
  _Z20HJToggleSoundChanneli
  _Z14HJExitEmulatori
  _Z17HJPromptForStringPKc
  _Z22HJChooseFreezeFileNamei
  _Z21HJChooseMovieFileNamei
  _Z17HJReadButtonStatejPh
  _Z15HJReadAxisValuejPs
  _Z21HJReadPointerPositionjPsS_
  _Z20HJExecutePortCommandi
  _Z15Kq7ResetMachinev
  _Z19Kq7WarmResetMachinev)
foreach(_symbol ${_controls_wrapped})
  target_link_options(tests_core_controls PRIVATE "LINKER:--wrap=${_symbol}")
endforeach()
