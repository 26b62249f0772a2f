/** The application version, written into the page when it is built. */
export const APP_VERSION = "0.38.0";

/** Where "Report Issue…" takes the user. */
export const ISSUE_TRACKER_URL = "https://github.com/korvane/korvane/issues";
