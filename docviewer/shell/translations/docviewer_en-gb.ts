<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>CoreApp</name>
    <message>
        <source>00000</source>
        <translation>Document Viewer</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>The document could not be opened.</translation>
    </message>
    <message>
        <source>00004</source>
        <translation>Loading was stopped.</translation>
    </message>
    <message>
        <source>00005</source>
        <translation>The document is damaged or cannot be read.</translation>
    </message>
    <message>
        <source>00006</source>
        <translation>This kind of document cannot be opened, or the file is empty.</translation>
    </message>
    <message>
        <source>00007</source>
        <translation>This document cannot be shown.</translation>
    </message>
    <message>
        <source>00012</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>00017</source>
        <translation>Unknown date</translation>
    </message>
    <message>
        <source>00018</source>
        <translation>Unknown message</translation>
    </message>
    <message>
        <source>00019</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00020</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>00021</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>00022</source>
        <translation>No</translation>
    </message>
    <message>
        <source>00024</source>
        <translation>The bookmark could not be added: </translation>
    </message>
    <message>
        <source>00027</source>
        <translation>There is not enough memory. Close the document and try again?</translation>
    </message>
    <message>
        <source>00057</source>
        <translation>Open page</translation>
    </message>
    <message>
        <source>00058</source>
        <translation>Leave the current document?</translation>
    </message>
    <message>
        <source>00067</source>
        <translation>The bookmark list is full.</translation>
    </message>
    <message>
        <source>00075</source>
        <translation>This address may not be opened.</translation>
    </message>
    <message>
        <source>00082</source>
        <translation>Error </translation>
    </message>
    <message>
        <source>00098</source>
        <translation>The file could not be found.</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>00001</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00002</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>00064</source>
        <translation>Too little memory is free to start the viewer.</translation>
    </message>
    <message>
        <source>00065</source>
        <translation>Memory is low: pictures and animations are turned off.</translation>
    </message>
    <message>
        <source>00070</source>
        <translation>View</translation>
    </message>
    <message>
        <source>00083</source>
        <translation>Fit width</translation>
    </message>
    <message>
        <source>00084</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <source>00085</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>00086</source>
        <translation>Restart loading</translation>
    </message>
    <message>
        <source>00087</source>
        <translation>Fit page</translation>
    </message>
    <message>
        <source>00088</source>
        <translation>Fit page width</translation>
    </message>
</context>
</TS>
