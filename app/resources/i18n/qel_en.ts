<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>main</name>
    <message>
        <source>Cross-platform extensible text editor</source>
        <translation>Cross-platform extensible text editor</translation>
    </message>
    <message>
        <source>Files or directories to open.</source>
        <translation>Files or directories to open.</translation>
    </message>
</context>
<context>
    <name>qel_app::FindInFilesDock</name>
    <message numerus="yes">
        <source>%1 and %n more are being checked — results may be incomplete</source>
        <translation>
            <numerusform>%1 and %n more is being checked — results may be incomplete</numerusform>
            <numerusform>%1 and %n more are being checked — results may be incomplete</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln file(s)</source>
        <translation>
            <numerusform>%1 of %Ln file</numerusform>
            <numerusform>%1 of %Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s)</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>in %Ln file(s)</source>
        <translation>
            <numerusform>in %Ln file</numerusform>
            <numerusform>in %Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Searching… %Ln match(es) · %1</source>
        <translation>
            <numerusform>Searching… %Ln match · %1</numerusform>
            <numerusform>Searching… %Ln matches · %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) %1 · %2 s</source>
        <translation>
            <numerusform>%Ln match %1 · %2 s</numerusform>
            <numerusform>%Ln matches %1 · %2 s</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped · %Ln match(es) %1</source>
        <translation>
            <numerusform>Stopped · %Ln match %1</numerusform>
            <numerusform>Stopped · %Ln matches %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · %n folder(s)</source>
        <translation>
            <numerusform>%1 · %n folder</numerusform>
            <numerusform>%1 · %n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %n set(s)</source>
        <translation>
            <numerusform>%1: %n set</numerusform>
            <numerusform>%1: %n sets</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Project: %n set(s)</source>
        <translation>
            <numerusform>Project: %n set</numerusform>
            <numerusform>Project: %n sets</numerusform>
        </translation>
    </message>
</context>
</TS>
