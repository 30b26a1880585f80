// The source the test programs' shared precompiled header (GoogleTest's) is made with.
