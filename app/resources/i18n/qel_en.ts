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
</TS>
