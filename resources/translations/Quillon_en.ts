<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>GlobalCommander</name>
    <message>
        <source>Mix will change according to broadcasting mode.||On Camera mode, broadcast Camera Audio only.||On all other modes, broadcast a 50:50 mix of Camera and Screen Audio sources.</source>
        <translation>Mix will change according to broadcasting mode.||On Camera mode, broadcast Camera Audio only.||On all other modes, broadcast a 50:50 mix of Camera and Screen Audio sources.</translation>
    </message>
    <message>
        <source>Initialize Login Window</source>
        <translation>Initialize Login Window</translation>
    </message>
    <message>
        <source>Logging in</source>
        <translation>Logging in</translation>
    </message>
    <message>
        <source>Waiting for events list</source>
        <translation>Waiting for events list</translation>
    </message>
    <message>
        <source>Error - Event List</source>
        <translation>Error - Event List</translation>
    </message>
    <message>
        <source>Connection with server failed, event list is not received</source>
        <translation>Connection with server failed, event list is not received</translation>
    </message>
    <message>
        <source>Subscription Required</source>
        <translation>Subscription Required</translation>
    </message>
    <message>
        <source>Error - Login failed</source>
        <translation>Error - Login failed</translation>
    </message>
    <message>
        <source>Error - Opening Web Page</source>
        <translation>Error - Opening Web Page</translation>
    </message>
    <message>
        <source>Unable to open web page</source>
        <translation>Unable to open web page</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>Email address</source>
        <translation>Email address</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>No Tolvane subscription?</source>
        <translation>No Tolvane subscription?</translation>
    </message>
    <message>
        <source>Subscribe to go live!</source>
        <translation>Subscribe to go live!</translation>
    </message>
    <message>
        <source>SUBSCRIBE</source>
        <translation>SUBSCRIBE</translation>
    </message>
    <message>
        <source>FORGOT?</source>
        <translation>FORGOT?</translation>
    </message>
    <message>
        <source>LOGIN</source>
        <translation>LOGIN</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation>Remember me</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>SET-UP</source>
        <translation>SET-UP</translation>
    </message>
    <message>
        <source>LIVE</source>
        <translation>LIVE</translation>
    </message>
    <message>
        <source>Start live broadcast</source>
        <translation>Start live broadcast</translation>
    </message>
    <message>
        <source>Capture camera</source>
        <translation>Capture camera</translation>
    </message>
    <message>
        <source>Capture desktop</source>
        <translation>Capture desktop</translation>
    </message>
    <message>
        <source>Capture game</source>
        <translation>Capture game</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Input Source</source>
        <translation>Input Source</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Channel list</source>
        <translation>Channel list</translation>
    </message>
    <message>
        <source>Find out more about certified devices</source>
        <translation>Find out more about certified devices</translation>
    </message>
    <message>
        <source>Video Source</source>
        <translation>Video Source</translation>
    </message>
    <message>
        <source>About Tolvane Quillon</source>
        <translation>About Tolvane Quillon</translation>
    </message>
    <message>
        <source>Show Quillon</source>
        <translation>Show Quillon</translation>
    </message>
    <message>
        <source>Show Control Bar</source>
        <translation>Show Control Bar</translation>
    </message>
    <message>
        <source>Go Live</source>
        <translation>Go Live</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Logoff</source>
        <translation>Logoff</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>Crash</translation>
    </message>
    <message>
        <source>Open at Login</source>
        <translation>Open at Login</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>BroadcastWindow</name>
    <message>
        <source>Quillon Control Bar</source>
        <translation>Quillon Control Bar</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOP</translation>
    </message>
    <message>
        <source>MIXER</source>
        <translation>MIXER</translation>
    </message>
    <message>
        <source>MINIMIZE</source>
        <translation>MINIMIZE</translation>
    </message>
    <message>
        <source>ZOOM IN</source>
        <translation>ZOOM IN</translation>
    </message>
    <message>
        <source>ZOOM OUT</source>
        <translation>ZOOM OUT</translation>
    </message>
    <message>
        <source>3D MIX</source>
        <translation>3D MIX</translation>
    </message>
    <message>
        <source>2D MIX</source>
        <translation>2D MIX</translation>
    </message>
    <message>
        <source>SCREEN</source>
        <translation>SCREEN</translation>
    </message>
    <message>
        <source>CAMERA</source>
        <translation>CAMERA</translation>
    </message>
</context>
<context>
    <name>PreviewWindow</name>
    <message>
        <source>Quillon Preview</source>
        <translation>Quillon Preview</translation>
    </message>
    <message>
        <source>Left-click to toggle big preview</source>
        <translation>Left-click to toggle big preview</translation>
    </message>
    <message>
        <source>Left-click to toggle small preview, Right-click to toggle full screen</source>
        <translation>Left-click to toggle small preview, Right-click to toggle full screen</translation>
    </message>
</context>
<context>
    <name>QaltPreviewWindow</name>
    <message>
        <source>Qalt Preview</source>
        <translation>Qalt Preview</translation>
    </message>
    <message>
        <source>Tolvane Quillon - Preview Panel</source>
        <translation>Tolvane Quillon - Preview Panel</translation>
    </message>
</context>
<context>
    <name>MixEffectWindow</name>
    <message>
        <source>Tolvane Quillon - Mix Effect</source>
        <translation>Tolvane Quillon - Mix Effect</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>TOLVANE</source>
        <translation>TOLVANE</translation>
    </message>
    <message>
        <source>VIDEO</source>
        <translation>VIDEO</translation>
    </message>
    <message>
        <source>AUDIO</source>
        <translation>AUDIO</translation>
    </message>
    <message>
        <source>DESKTOP</source>
        <translation>DESKTOP</translation>
    </message>
    <message>
        <source>HOTKEYS</source>
        <translation>HOTKEYS</translation>
    </message>
    <message>
        <source>default</source>
        <translation>default</translation>
    </message>
    <message>
        <source>Find out more about how to stream in 3D with Tolvane</source>
        <translation>Find out more about how to stream in 3D with Tolvane</translation>
    </message>
    <message>
        <source>Show About window</source>
        <translation>Show About window</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>SAVE</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Cropping</source>
        <translation>Cropping</translation>
    </message>
    <message>
        <source>Inputs...</source>
        <translation>Inputs...</translation>
    </message>
    <message>
        <source>COPY SOURCE SIZE</source>
        <translation>COPY SOURCE SIZE</translation>
    </message>
    <message>
        <source>Save Logs</source>
        <translation>Save Logs</translation>
    </message>
    <message>
        <source>Choose Location</source>
        <translation>Choose Location</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Clear cache</translation>
    </message>
    <message>
        <source>A click on it will open the mixer (before broadcasting)</source>
        <translation>A click on it will open the mixer (before broadcasting)</translation>
    </message>
    <message>
        <source>Remove delay from stream</source>
        <translation>Remove delay from stream</translation>
    </message>
    <message>
        <source>Lock Ratio</source>
        <translation>Lock Ratio</translation>
    </message>
    <message>
        <source>Crop source to match</source>
        <translation>Crop source to match</translation>
    </message>
    <message>
        <source>Auto crop source to match output aspect ratio</source>
        <translation>Auto crop source to match output aspect ratio</translation>
    </message>
    <message>
        <source>Device rate</source>
        <translation>Device rate</translation>
    </message>
    <message>
        <source>Show Color Correction window</source>
        <translation>Show Color Correction window</translation>
    </message>
    <message>
        <source>Show mouse</source>
        <translation>Show mouse</translation>
    </message>
    <message>
        <source>Show preview</source>
        <translation>Show preview</translation>
    </message>
    <message>
        <source>Separate window</source>
        <translation>Separate window</translation>
    </message>
    <message>
        <source>Highlight mouse</source>
        <translation>Highlight mouse</translation>
    </message>
    <message>
        <source>Minimize window when broadcasting</source>
        <translation>Minimize window when broadcasting</translation>
    </message>
    <message>
        <source>Always on top</source>
        <translation>Always on top</translation>
    </message>
    <message>
        <source>Don&apos;t show me any more quality suggestions</source>
        <translation>Don&apos;t show me any more quality suggestions</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Save video to file</source>
        <translation>Save video to file</translation>
    </message>
    <message>
        <source>Only record highest quality</source>
        <translation>Only record highest quality</translation>
    </message>
    <message>
        <source>Start capture 2nd monitor</source>
        <translation>Start capture 2nd monitor</translation>
    </message>
    <message>
        <source>Restart stream every</source>
        <translation>Restart stream every</translation>
    </message>
    <message>
        <source>Enable 3D Live streaming using red/cyan glasses</source>
        <translation>Enable 3D Live streaming using red/cyan glasses</translation>
    </message>
    <message>
        <source>This option converts your video input from side by side 3D to anaglyth 3D (red/cyan glasses)</source>
        <translation>This option converts your video input from side by side 3D to anaglyth 3D (red/cyan glasses)</translation>
    </message>
    <message>
        <source>Allow spiking</source>
        <translation>Allow spiking</translation>
    </message>
    <message>
        <source>Higher quality but requires more bandwidth</source>
        <translation>Higher quality but requires more bandwidth</translation>
    </message>
    <message>
        <source>Use log server</source>
        <translation>Use log server</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Screen Audio</source>
        <translation>Screen Audio</translation>
    </message>
    <message>
        <source>Auto mix</source>
        <translation>Auto mix</translation>
    </message>
    <message>
        <source>Slow mode</source>
        <translation>Slow mode</translation>
    </message>
    <message>
        <source>Use hardware acceleration</source>
        <translation>Use hardware acceleration</translation>
    </message>
    <message>
        <source>Video source device</source>
        <translation>Video source device</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Left and right</source>
        <translation>Left and right</translation>
    </message>
    <message>
        <source>Top and bottom</source>
        <translation>Top and bottom</translation>
    </message>
    <message>
        <source>Right and left</source>
        <translation>Right and left</translation>
    </message>
    <message>
        <source>Bottom and top</source>
        <translation>Bottom and top</translation>
    </message>
    <message>
        <source>Enable anti-lag</source>
        <translation>Enable anti-lag</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>Output Resolution</source>
        <translation>Output Resolution</translation>
    </message>
    <message>
        <source>Output Aspect Ratio</source>
        <translation>Output Aspect Ratio</translation>
    </message>
    <message>
        <source>Target frame rate</source>
        <translation>Target frame rate</translation>
    </message>
    <message>
        <source>Target bitrate</source>
        <translation>Target bitrate</translation>
    </message>
    <message>
        <source>Keyframe intervals</source>
        <translation>Keyframe intervals</translation>
    </message>
    <message>
        <source>Input is:</source>
        <translation>Input is:</translation>
    </message>
    <message>
        <source>px</source>
        <translation>px</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>kbps</source>
        <translation>kbps</translation>
    </message>
    <message>
        <source>Sampling rate</source>
        <translation>Sampling rate</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>Open Audio Mixer</source>
        <translation>Open Audio Mixer</translation>
    </message>
    <message>
        <source>Background:</source>
        <translation>Background:</translation>
    </message>
    <message>
        <source>Effect render method</source>
        <translation>Effect render method</translation>
    </message>
    <message>
        <source>px wide</source>
        <translation>px wide</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>PREVIEW</source>
        <translation>PREVIEW</translation>
    </message>
    <message>
        <source>Switch to Basic scheme</source>
        <translation>Switch to Basic scheme</translation>
    </message>
    <message>
        <source>Broadcast Start</source>
        <translation>Broadcast Start</translation>
    </message>
    <message>
        <source>Broadcast Stop</source>
        <translation>Broadcast Stop</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>3D mix</source>
        <translation>3D mix</translation>
    </message>
    <message>
        <source>2D mix</source>
        <translation>2D mix</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Green Brackets</source>
        <translation>Green Brackets</translation>
    </message>
    <message>
        <source>Left and right channel positions</source>
        <translation>Left and right channel positions</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>No Camera</source>
        <translation>No Camera</translation>
    </message>
    <message>
        <source>Kbps</source>
        <translation>Kbps</translation>
    </message>
</context>
<context>
    <name>DeviceConfInputItemWidget</name>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
</context>
<context>
    <name>CamPropertiesWindow</name>
    <message>
        <source>CAM PROPERTIES</source>
        <translation>CAM PROPERTIES</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Color Space</source>
        <translation>Color Space</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>SAVE</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>Initialize Quality Suggestion</source>
        <translation>Initialize Quality Suggestion</translation>
    </message>
    <message>
        <source>Error opening web page</source>
        <translation>Error opening web page</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>Version: </source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>Quillon powered by Tolvane</source>
        <translation>Quillon powered by Tolvane</translation>
    </message>
</context>
<context>
    <name>DebugSettingsWindow</name>
    <message>
        <source>Akamai settings:</source>
        <translation>Akamai settings:</translation>
    </message>
    <message>
        <source>Entry point</source>
        <translation>Entry point</translation>
    </message>
    <message>
        <source>Stream ID</source>
        <translation>Stream ID</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Random ID</source>
        <translation>Random ID</translation>
    </message>
    <message>
        <source>HTTP Host</source>
        <translation>HTTP Host</translation>
    </message>
    <message>
        <source>Frame limit</source>
        <translation>Frame limit</translation>
    </message>
    <message>
        <source>Image dump folder</source>
        <translation>Image dump folder</translation>
    </message>
    <message>
        <source>Drop BM frames</source>
        <translation>Drop BM frames</translation>
    </message>
    <message>
        <source>Show crash menu item</source>
        <translation>Show crash menu item</translation>
    </message>
    <message>
        <source>Automatically restart on error</source>
        <translation>Automatically restart on error</translation>
    </message>
    <message>
        <source>Show debug stat window</source>
        <translation>Show debug stat window</translation>
    </message>
    <message>
        <source>Show mixer debug info</source>
        <translation>Show mixer debug info</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>SAVE</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>Warning HD DV</source>
        <translation>Warning HD DV</translation>
    </message>
    <message>
        <source>Quillon does not support HD mode for DV cameras. Please change your DV camera to SD.</source>
        <translation>Quillon does not support HD mode for DV cameras. Please change your DV camera to SD.</translation>
    </message>
    <message>
        <source>You got logged out during the stream, you will need to login again to do anything, you will now be logged out.</source>
        <translation>You got logged out during the stream, you will need to login again to do anything, you will now be logged out.</translation>
    </message>
    <message>
        <source>Failed to create a broadcast. Please try again in a little bit.</source>
        <translation>Failed to create a broadcast. Please try again in a little bit.</translation>
    </message>
    <message>
        <source>Warning - Blackmagic</source>
        <translation>Warning - Blackmagic</translation>
    </message>
    <message>
        <source>You have Blackmagic DesktopVideo software version %1 which is too old. At least version %2 is required.
Please update Blackmagic DesktopVideo software.</source>
        <translation>You have Blackmagic DesktopVideo software version %1 which is too old. At least version %2 is required.
Please update Blackmagic DesktopVideo software.</translation>
    </message>
    <message>
        <source>Tolvane Quillon - Recording</source>
        <translation>Tolvane Quillon - Recording</translation>
    </message>
    <message>
        <source>The recording could not be deleted. It stays on your event as a draft.</source>
        <translation>The recording could not be deleted. It stays on your event as a draft.</translation>
    </message>
    <message>
        <source>The recording could not be published. It stays on your event as a draft.</source>
        <translation>The recording could not be published. It stays on your event as a draft.</translation>
    </message>
</context>
<context>
    <name>BeforeYouStartWindow</name>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>START</source>
        <translation>START</translation>
    </message>
    <message>
        <source>Name your Tolvane</source>
        <translation>Name your Tolvane</translation>
    </message>
    <message>
        <source>Your IP address</source>
        <translation>Your IP address</translation>
    </message>
    <message>
        <source>We&apos;ve auto-selected this IP based on your current one</source>
        <translation>We&apos;ve auto-selected this IP based on your current one</translation>
    </message>
    <message>
        <source>e.g. My Stream</source>
        <translation>e.g. My Stream</translation>
    </message>
    <message>
        <source>Notify Followers</source>
        <translation>Notify Followers</translation>
    </message>
    <message>
        <source>Associate event</source>
        <translation>Associate event</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>Initialize Before You Start Window</source>
        <translation>Initialize Before You Start Window</translation>
    </message>
</context>
<context>
    <name>CroppingWinBox</name>
    <message>
        <source>Top</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>SAVE</translation>
    </message>
</context>
<context>
    <name>DeviceConfigWnd</name>
    <message>
        <source>CAPTURE DEVICE CONFIGURATION</source>
        <translation>CAPTURE DEVICE CONFIGURATION</translation>
    </message>
    <message>
        <source>VIDEO INPUT PREVIEW</source>
        <translation>VIDEO INPUT PREVIEW</translation>
    </message>
    <message>
        <source>AUDIO INPUT PREVIEW</source>
        <translation>AUDIO INPUT PREVIEW</translation>
    </message>
    <message>
        <source>Select Video Input</source>
        <translation>Select Video Input</translation>
    </message>
    <message>
        <source>Select Audio Input</source>
        <translation>Select Audio Input</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>PERFECT STREAMING</source>
        <translation>PERFECT STREAMING</translation>
    </message>
    <message>
        <source>ANTI-LAG FEATURE TRIGGERED</source>
        <translation>ANTI-LAG FEATURE TRIGGERED</translation>
    </message>
    <message>
        <source>REMOVED DELAY TO THE USER</source>
        <translation>REMOVED DELAY TO THE USER</translation>
    </message>
    <message>
        <source>LOCAL RECORDING IS COMPLETE</source>
        <translation>LOCAL RECORDING IS COMPLETE</translation>
    </message>
    <message>
        <source>INTERNET TOO SLOW FOR QUALITY</source>
        <translation>INTERNET TOO SLOW FOR QUALITY</translation>
    </message>
    <message>
        <source>AVOID SHARED CONNECTIONS</source>
        <translation>AVOID SHARED CONNECTIONS</translation>
    </message>
    <message>
        <source>OR STOP AND LOWER QUALITY</source>
        <translation>OR STOP AND LOWER QUALITY</translation>
    </message>
    <message>
        <source>CPU ABOVE 80%</source>
        <translation>CPU ABOVE 80%</translation>
    </message>
    <message>
        <source>TRY CLOSING OTHER APPS</source>
        <translation>TRY CLOSING OTHER APPS</translation>
    </message>
    <message>
        <source>LOST INTERNET CONNECTION</source>
        <translation>LOST INTERNET CONNECTION</translation>
    </message>
    <message>
        <source>ATTEMPTING TO RECONNECT</source>
        <translation>ATTEMPTING TO RECONNECT</translation>
    </message>
    <message>
        <source>LOCAL MP4 STILL RECORDING</source>
        <translation>LOCAL MP4 STILL RECORDING</translation>
    </message>
</context>
<context>
    <name>ColorCorrectionWindow</name>
    <message>
        <source>COLOR CORRECTION</source>
        <translation>COLOR CORRECTION</translation>
    </message>
    <message>
        <source>video level</source>
        <translation>video level</translation>
    </message>
    <message>
        <source>luma level</source>
        <translation>luma level</translation>
    </message>
    <message>
        <source>chroma level</source>
        <translation>chroma level</translation>
    </message>
    <message>
        <source>chroma shift</source>
        <translation>chroma shift</translation>
    </message>
    <message>
        <source>Enable Color Correction</source>
        <translation>Enable Color Correction</translation>
    </message>
</context>
<context>
    <message>
        <source>FINISH</source>
        <translation>FINISH</translation>
    </message>
    <message>
        <source>%1 Configuration</source>
        <translation>%1 Configuration</translation>
    </message>
</context>
<context>
    <name>UpdateWin</name>
    <message>
        <source>QUILLON UPDATE</source>
        <translation>QUILLON UPDATE</translation>
    </message>
    <message>
        <source>A new version of Quillon is available!</source>
        <translation>A new version of Quillon is available!</translation>
    </message>
    <message>
        <source>Release Notes:</source>
        <translation>Release Notes:</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Install Update</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Remind Me Later</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Skip This Version</translation>
    </message>
</context>
<context>
    <name>AudioMixerWindow</name>
    <message>
        <source>AUDIO MIXER</source>
        <translation>AUDIO MIXER</translation>
    </message>
    <message>
        <source>MASTER</source>
        <translation>MASTER</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>MUTE</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>-dB</source>
        <translation>-dB</translation>
    </message>
    <message>
        <source>+dB</source>
        <translation>+dB</translation>
    </message>
    <message>
        <source>ADD SOURCE</source>
        <translation>ADD SOURCE</translation>
    </message>
    <message>
        <source>AUTO MIX</source>
        <translation>AUTO MIX</translation>
    </message>
    <message>
        <source>When Auto-mix is on, Camera mode would broadcast only the Certified Device audio input (or the system&apos;s Default Audio Device input if no Certified Device is connected)</source>
        <translation>When Auto-mix is on, Camera mode would broadcast only the Certified Device audio input (or the system&apos;s Default Audio Device input if no Certified Device is connected)</translation>
    </message>
    <message>
        <source>Headphone monitor</source>
        <translation>Headphone monitor</translation>
    </message>
    <message>
        <source>Mono mode</source>
        <translation>Mono mode</translation>
    </message>
    <message>
        <source>Sum</source>
        <translation>Sum</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Average</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>This audio device already exists!</source>
        <translation>This audio device already exists!</translation>
    </message>
    <message>
        <source>You cannot delete all audio sources. If you want no audio, you can use the master volume to mute it.</source>
        <translation>You cannot delete all audio sources. If you want no audio, you can use the master volume to mute it.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Select audio sources</source>
        <translation>Select audio sources</translation>
    </message>
</context>
<context>
    <name>AudioMixerLine</name>
    <message>
        <source>Select audio sources</source>
        <translation>Select audio sources</translation>
    </message>
</context>
<context>
    <name>PostToChannelWindow</name>
    <message>
        <source>POST</source>
        <translation>POST</translation>
    </message>
    <message>
        <source>DELETE</source>
        <translation>DELETE</translation>
    </message>
    <message>
        <source>Shall we post the video to your event now?</source>
        <translation>Shall we post the video to your event now?</translation>
    </message>
    <message>
        <source>Notify Followers</source>
        <translation>Notify Followers</translation>
    </message>
    <message>
        <source>Save as Draft</source>
        <translation>Save as Draft</translation>
    </message>
    <message>
        <source>Publish Now</source>
        <translation>Publish Now</translation>
    </message>
</context>
<context>
    <name>SaveRecordingWindow</name>
    <message>
        <source>SAVE YOUR RECORDING</source>
        <translation>SAVE YOUR RECORDING</translation>
    </message>
    <message>
        <source>Name your recording to save:</source>
        <translation>Name your recording to save:</translation>
    </message>
    <message>
        <source>DELETE RECORDING</source>
        <translation>DELETE RECORDING</translation>
    </message>
    <message>
        <source>SAVE RECORDING</source>
        <translation>SAVE RECORDING</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>Warning - Delete Recording?</source>
        <translation>Warning - Delete Recording?</translation>
    </message>
    <message>
        <source>Are you sure that you would like to delete this recording on the Tolvane server?</source>
        <translation>Are you sure that you would like to delete this recording on the Tolvane server?</translation>
    </message>
</context>
<context>
    <name>GlobalCommander</name>
    <message>
        <source>Initialize Promo Commander Suggestion</source>
        <translation>Initialize Promo Commander Suggestion</translation>
    </message>
</context>
</TS>
