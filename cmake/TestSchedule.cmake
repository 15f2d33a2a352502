# Read by ctest once a folder's tests are listed (see quillon_test_schedule in
# cmake/Quillon.cmake); names that ctest does not know are passed over.

# Tests that need the machine to themselves: they measure real time (picture
# spacing, pacing, real-time encoding) and fail when other tests take the
# cores.
set_tests_properties(
  CCaptureDevEnumerator.CaptureManagerRunsTheDriversCardByItsPath
  MacCaptureManagerTest.SkewedSyntheticCameraIsStampedOnTheProgramClock
  PreviewChain.TheGrabbedSineIsMixedPacedAndHeardOnTheMonitorInEachMode
  BroadcastFanOut.PublishesOneStreamPerProfileAtItsSizeAndBitrate
  CroppingBoxFastCameraTest.ShowsAboutFifteenASecond CroppingBoxSlowCameraTest.ShowsEveryPicture CroppingBoxCardTest.ShowsAboutFifteenConvertedPicturesASecondAndHandsTheCardBack CroppingBoxCommanderTest.HeldArrowRepeats CroppingBoxX11Test.DragHoldAndSave
  PROPERTIES RUN_SERIAL TRUE)
# Live at real time: what reaches the ingest and the recording is checked
# for its rate, spacing, repeats and sound.
set_tests_properties(
  GoLive.HdLevelStreamAndRecordingCarryTheScreenInOrder
  GoLive.BurstingAndSteadySoundComeThroughWholeForAMinute
  GoLive.MultiQualityLevelPublishesOneStreamPerMember
  GoLive.PerProfileEncodersKeepEachMembersKeyIntervalAndLevel
  GoLive.DroppedConnectionComesBackByItself
  GoLive.ReconnectedPicturesResumeWithTheSound
  GoLive.FullRecordingDiskLeavesThePlayableFileAndTheBroadcastLive
  GoLive.StatisticsHotKeyShowsMovingFigures
  GoLive.PicturesReachTheIngestOneByOne
  GoLive/StopUnderLoad.EveryPictureTakenBeforeTheStopReachesStreamAndRecording/Idle
  GoLive/StopUnderLoad.EveryPictureTakenBeforeTheStopReachesStreamAndRecording/2PerCore
  GoLive/StopUnderLoad.EveryPictureTakenBeforeTheStopReachesStreamAndRecording/4PerCore
  GoLive.Demonstration GoLive.VersusFfmpeg GoLive.PacingUnderLoad
  FromTheWindowsLive.LogInGoLiveStopAndExit
  FromTheWindowsLive.SaveThenLiveAtThreeQualitiesThenTwoThenAtACustomBitrate
  PROPERTIES RUN_SERIAL TRUE)
# The measure node reads the whole machine's processor load: beside other
# tests it stays above 80 % and the bar never returns to its all-clear.
set_tests_properties(
  BroadcastDialogStatusTest.MeasureNodesLostConnectionShowsItsMessagesInTurn
  PROPERTIES RUN_SERIAL TRUE)

# About how many seconds each slow test takes: ctest starts the costliest
# first, so that a long test does not start last while the other cores sit
# idle. Measured with ctest -j4 on a busy eight-core machine; every test not
# named here counts as quick.
foreach(entry
    "165 GoLive.QuitSignalDuringStartOrStopEndsInOrderAndFinishesTheRecording"
    "60 GoLive.QuitSignalWhileLiveDeletesTheBroadcastEveryTime"
    "40 GoLive.LostDisplayEndsTheProgramAsAQuitSignalDoes"
    "120 FromTheWindowsLive.SaveThenLiveAtThreeQualitiesThenTwoThenAtACustomBitrate"
    "100 FromTheWindowsLive.ASlowServiceShowsTheWorkAndHoldsTheLists"
    "40 GoLive.ALaggingTunnelHoldsBackNeitherTheEndNorTheRecording"
    "28 MixerLive.TheMixerShowsAndPlaysTheTonesAndTheCloseButtonEndsTheTest"
    "25 GoLive.DroppedConnectionComesBackByItself"
    "25 GoLive/StopUnderLoad.EveryPictureTakenBeforeTheStopReachesStreamAndRecording/4PerCore"
    "20 GoLive/StopUnderLoad.EveryPictureTakenBeforeTheStopReachesStreamAndRecording/2PerCore"
    "17 GoLive/StopUnderLoad.EveryPictureTakenBeforeTheStopReachesStreamAndRecording/Idle"
    "20 GoLive.AClockTooSlowToCatchUpKeepsThePicturesAndTheSoundToTheLastTaken"
    "17 GoLive.PicturesHeldSecondsBeforeTheStopEndWithTheLastTakenAndItsSound"
    "25 PreviewChain.TheGrabbedSineIsMixedPacedAndHeardOnTheMonitorInEachMode"
    "25 BroadcastDialogStatusTest.MeasureNodesLostConnectionShowsItsMessagesInTurn"
    "21 BlackMagicH264DeviceTest.MediaTypeInputsAndAudioCorrectionFollowModeAndConnection"
    "21 RtmpStreamPlayerTest.WaitForATypeThatNeverComesIsBounded"
    "17 GoLive.IngestThatNeverComesBackEndsTheBroadcast"
    "17 HttpHandlerTest.TheDefaultLimitIsFifteenSeconds"
    "16 FromTheWindowsLive.LogInGoLiveStopAndExit"
    "16 FromTheWindows.RememberMeDecidesTheNextStartAndARefusedPasswordKeepsNothing"
    "15 WebViewBridgeTest.ClickedLinksAndScriptCallsOpenAlike"
    "14 CameraNodeOnRecorder.GetsTheRecordersPicturesAndStopsItWhenUnplugged"
    "14 GoLive.RecordingOfAKilledProgramIsFinishedAtTheNextStart"
    "14 RtmpProtoHttpTest.PublishThroughTheTunnelReachesNginx"
    "14 GoLive.BadPeersEndTheStartWithAMessage"
    "13 GoLive.HdLevelStreamAndRecordingCarryTheScreenInOrder"
    "13 GoLive.PicturesReachTheIngestOneByOne"
    "12 LostStreamRecoveryTest.MeasureNodeAsksLostProfilesToReconnect"
    "12 SyntheticCameraNode.PicturesAreStampedOnTheProgramClock"
    "11 ReconnectCommanderTest.ARealCountdownEndsInAStartRequest"
    "11 RecorderTest.ChunksAreCutAtKeyFramesAfterTheChunkLength"
    "10 BroadcastFanOut.PublishesOneStreamPerProfileAtItsSizeAndBitrate"
    "10 FromTheWindowsLive.BadPeersLeaveTheMainWindowInSetUp"
    "10 CameraNode.SilentCameraGetsTheLongTimeOutWhileWarmingUp"
    "10 BarHotKeysX11Test.EachKeyActsAsItsButtonWithAndWithoutCamera"
    "10 BlackMagicH264DeviceTest.StopWaitsForIdleOnlyUpToItsBound"
    "10 RTMPWriterCommanderTest.StartWaitsOnlyWithinEightSecondsOfAStop"
    "9 CroppingBoxCommanderTest.EveryEndingStopsTheDeviceAndOnlySaveStores"
    "9 GoLive.MultiQualityLevelPublishesOneStreamPerMember"
    "9 GoLive.PerProfileEncodersKeepEachMembersKeyIntervalAndLevel"
    "20 RecorderTest.FilesPlantedAtTheNextNamesAreLeftAsTheyWere"
    "9 RecorderTest.ConvertingWritesSegmentsAndSideFilesOfOneQuality"
    "9 GoLive.StopEndsEveryThreadOfTheTreeAndKeepsNoFrames"
    "8 AudioTestChain.TheMixIsHeardOnTheNullSinksMonitor"
    "7 BlackMagicH264DeviceTest.AudioIsDroppedWhileNotGrabbing"
    "7 BlackMagicH264DeviceTest.DecodesTheRecordersPacketsIntoPicturesAndCorrectedAudio"
    "7 BlackMagicH264DeviceTest.AThrowWhileDecodingDropsThePacketOnly"
    "7 RtmpStreamTest.BadMissingAndLateAnswers"
    "7 BlackMagicH264DeviceTest.StopDrainsAudioUpToTheLastPicture"
    "7 MMediaDeviceTest.PicturesAndSamplesReachTheHandlersWithTheirSizesAndTimes"
    "7 MeasureLiveTest.ConnectedWriterFeedsTheControlBarThroughTheTree"
    "7 ProgramTest.UnusableGlobalFileIsReplacedAndKept"
    "7 FileWriterMp4Test.KilledRecordingIsFinishedFromItsTables"
    "9 RecorderTest.AKilledBroadcastsChunksAndTemporariesAreTidiedAtTheNextStart"
    "9 OrdinaryUserRecorderTest.AnotherUsersFolderItMayNotEnterMovesTheRecordingToTheNextName"
    "6 BlackMagicH264DeviceTest.EachStartFailureIsRefusedAndLogged"
    "6 JiraSenderTest.EachFailingStepEndsTheTryWithItsLines"
    "6 ProgramTest.MissingPresetIsRestoredFromDefaults"
    "6 PreviewAudioTest.TheMixIsHeardOnTheNullSinksMonitor"
    "5 CameraNode.FullQueueErasesOneFramePerArrivalAndLogsOncePerFiveSeconds"
    "5 AudioRecorderMixPulseTest.ASetOfBothRecordsStopsAndRestarts"
    "5 HttpHandlerTest.OutcomesGiveTheirCodesAndTexts"
    "5 RTMPWriterCommanderTest.LadderTriesTheRungsNotIgnoredOrSkipped"
    "5 PreviewChain.EachModeGivesEvenPicturesTheMixAndAPacedPreviewWithSound"
    "5 AudioPlayMacTest.DestroyGivesUpOnAQueueThatNeverPlays"
    "5 RecorderTest.MultiQualityPlaysFromTheMasterPlaylist"
    "5 CameraNodeOnDeckLink.LostSignalIsAnnouncedOnceAndTheNodeStartsTheCardAgain"
    "5 AudioTestChain.LevelsAndChunksComeAtTheTestRate"
    "4 AudioTestChain.ChainIsWiredForTheTestAndLeavesNothingABroadcastNeeds"
    "4 AudioRecorderPulseTest.ToneIntoTheNullSinkHeardOnItsMonitor"
    "4 RTMPWriterCommanderTest.PublishedStreamIsWhatFfprobeReads"
    "4 RtmpStreamTest.SplitAnswersChunkSizeAndPingWhilePublishing"
    "4 MeasureCommanderTest.RealTimeRunFeedsControlBarAndStatistics"
    "4 CrashReporterProgramTest.HandedOverArchiveIsFiledWithDumpAndLogsButNoSecrets"
    "4 RecorderTest.MultiQualityWritesMasterPlaylistsOnceForEveryMember"
    "4 CameraNodeOnDeckLink.FramePathGetsTheCardsPicturesAtItsRate"
    "3 MeasureCommanderTest.MultiQualityReportsTheSlowerProfile"
    "3 HttpHandlerTest.RedirectsAreFollowedWithPlainGetsWithinTheRules"
    "3 APIModuleLoginTest.EachLoginOutcomeHasItsTextCodeAndState"
    "3 FrameGrabberClock.TimeLimitPostsCode20ButNotInTheAudioTest"
    "3 BlackMagicH264DeviceTest.ModesAreLoggedAndAStopWaitsForIdle"
    "3 WebHttpHandlerTest.EachOutcomeGivesItsFourResults"
    "3 BlackMagicH264DeviceTest.InputChangesAndRemovalArePosted"
    "3 BlackMagicH264DeviceTest.PacketsAfterAStopAreIgnored"
    "3 RtmpStreamTest.ChallengeLogin"
    "3 RtmpStreamTest.ConnectSendsTheObjectAndReadsTheAnswer"
    "3 RTMPWriterCommanderTest.RefusedPublishIsAFailedRung"
    "3 WebViewControllerTest.LinksAreHandedOverAndNeverFollowed"
    "3 DeviceManagerTest.DriverThatStopsGivingIteratorsReportsUnpluggedOnce"
    "3 DeviceManagerTest.HotPlugAcrossScans"
    "3 JiraSenderTest.OnlyAPrivateRegularArchiveIsSent"
    )
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 cost)
  list(GET entry 1 name)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endforeach()
