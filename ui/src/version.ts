/** The application version, written into the page when it is built. */
export const APP_VERSION = "0.38.0";
