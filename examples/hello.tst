KEELTEST
A sample for the test filter: it is copied between a prologue and an epilogue.
