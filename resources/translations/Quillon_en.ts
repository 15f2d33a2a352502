<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>GlobalCommander</name>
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
</TS>
