// Placeholder translation unit for a module folder that holds only headers.
