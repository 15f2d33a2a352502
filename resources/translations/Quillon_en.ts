<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>GlobalCommander</name>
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
</TS>
