/** Build-time deployment values (config/deployment.json), inlined by the build. */
declare const __PAGORA_DEPLOYMENT__: {
  cloudUrl: string;
  cloudPublishableKey: string;
  publicOrigin: string;
  aiOrigin: string;
  ocrDataOrigin: string;
};

/** True only in the test build (web/dist-test), the one that carries the end-to-end test hooks. */
declare const __PAGORA_TEST_HOOKS__: boolean;
