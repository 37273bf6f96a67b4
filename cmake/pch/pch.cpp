// The source that the tree's precompiled headers are built with (cmake/Pch.cmake).
